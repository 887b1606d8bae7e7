#pragma once

// ormis24-cli as a script or a bench runs it: a process of its own with no display, its output
// read back whole, and a pseudo-terminal for the streams a test wants on a terminal. The test's
// target defines ORMIS24_CLI, the program's path.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

struct CliRun {
    int exitCode = -1; // -1: it did not end normally within a minute
    QByteArray out;
    QByteArray err;
};

// The test's environment without a display, as on a server or a bench with no graphical session.
inline QProcessEnvironment withoutDisplay() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

inline void startCli(QProcess &process, const QStringList &arguments, const QString &folder,
                     const QProcessEnvironment &environment = withoutDisplay()) {
    process.setProgram(QStringLiteral(ORMIS24_CLI));
    process.setArguments(arguments);
    process.setWorkingDirectory(folder);
    process.setProcessEnvironment(environment);
    process.start();
}

// Waits for a program started by startCli to end, and takes what it said.
inline CliRun finishCli(QProcess &process) {
    CliRun run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// Waits up to 20 s until `process` has said `text` on standard error for the n-th time; `said`
// gathers what it said.
inline bool waitUntilSaid(QProcess &process, QByteArray &said, const QString &text, int n) {
    return QTest::qWaitFor(
        [&] {
            said += process.readAllStandardError();
            return QString::fromLocal8Bit(said).count(text) >= n;
        },
        20000);
}

inline CliRun runCli(const QStringList &arguments, const QString &folder) {
    QProcess process;
    startCli(process, arguments, folder);
    return finishCli(process);
}

// A process's state as the kernel shows it: 'T' stopped, 'S' sleeping, …; '?' when it is gone.
inline char processState(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return '?';
    // "pid (name) state ...": the name may hold anything, the state follows its last parenthesis.
    const QByteArray text = stat.readAll();
    const qsizetype at = text.lastIndexOf(')') + 2;
    return at > 1 && at < text.size() ? text[at] : '?';
}

// The lines of a program's output, without the empty one after its last line break.
inline QStringList linesOf(const QByteArray &bytes) {
    QStringList lines = QString::fromLocal8Bit(bytes).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A pseudo-terminal the test holds the master side of, for a program's standard output or error.
class Terminal {
public:
    Terminal() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            slavePath_ = QString::fromLocal8Bit(::ptsname(master_));
    }
    ~Terminal() {
        if (master_ >= 0)
            ::close(master_);
    }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    QString slavePath() const { return slavePath_; }

    // Everything written to the terminal, read as it comes (a program that draws much would
    // otherwise wait for room on the terminal) until nobody holds the slave side any more, as when
    // the program has ended, or nothing has come for ten seconds. The line discipline has made
    // every "\n" "\r\n"; that is undone, the rest is as the terminal got it.
    QByteArray shown() const {
        QByteArray bytes;
        char buffer[4096];
        for (;;) {
            pollfd ready{master_, POLLIN, 0};
            const int polled = ::poll(&ready, 1, 10000);
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled <= 0)
                break;
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n > 0)
                bytes.append(buffer, n);
            else if (n == 0 || errno != EINTR)
                break;
        }
        return bytes.replace("\r\n", "\n");
    }

private:
    int master_;
    QString slavePath_;
};
