/*
 * Plays one planned run from start to end and gathers its evidence in a RunRecord. ExecuteRun
 * fills the folder, starts the simulator, then the CLI on the simulator's pseudo-terminal, and
 * waits in a local event loop where timers send SIGINT or end the run at its limit. A setup
 * failure returns early with setupError. The order afterwards matters: exit status and output
 * first, then the search through /proc for leftovers while the simulator still has its terminal,
 * then the simulator's stop, and last its log, its dump and the folder's files.
 */
#include "soak_run.h"

#include "simulator/simulator_process.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <unistd.h>

namespace {

// Counts the requests in the simulator's frame log as it grows, reading only what is new.
class RequestCounter {
public:
    explicit RequestCounter(const QString &path) : file_(path) {}
    int count() {
        // The log may not be there yet at the first polls, so the open is tried again on each call
        // and the count stays 0 until it succeeds.
        if (!file_.isOpen() && !file_.open(QIODevice::ReadOnly))
            return count_;
        pending_ += file_.readAll();
        qsizetype start = 0;
        for (qsizetype end = pending_.indexOf('\n'); end >= 0; end = pending_.indexOf('\n', start)) {
            if (QByteArrayView(pending_).sliced(start, end - start).contains(" PC> "))
                ++count_;
            start = end + 1;
        }
        // A read can end in the middle of a line. The unfinished rest stays here until a later
        // call completes it, so no request is missed or counted twice.
        pending_.remove(0, start);
        return count_;
    }

private:
    QFile file_;
    QByteArray pending_;
    int count_ = 0;
};

// A file that cannot be opened reads as empty, which a caller cannot tell from an empty file.
// Under /proc this covers a process that has ended meanwhile.
QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray procText(qint64 pid, const char *what) {
    return readAll(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(what)));
}

qint64 parentOf(qint64 pid) {
    // The command name in field 2 may hold spaces and brackets; the fields after its last ')'.
    const QByteArray stat = procText(pid, "stat");
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    // From "42 (a b) S 7 1" this splits "S 7 1", so field 1 is the parent, 7. A process already
    // gone gave empty text and left with -1 above.
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() : -1;
}

QList<qint64> processes() {
    QList<qint64> pids;
    for (const QString &name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        if (number)
            pids << pid;
    }
    return pids;
}

QList<qint64> childrenOfThisProcess() {
    QList<qint64> children;
    for (qint64 pid : processes())
        if (parentOf(pid) == ::getpid())
            children << pid;
    return children;
}

// Whether a process with this id still runs this program (a number alone may have been reused).
bool stillThere(qint64 pid, const QString &program) {
    // kill() takes 0 and negative ids for process groups, so they are ruled out first, among them
    // the 0 of a simulator that was not found. Signal 0 just probes. A zombie passes the probe,
    // but its command line is empty, so it counts as gone.
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0)
        return false;
    return procText(pid, "cmdline").contains(QFileInfo(program).fileName().toLocal8Bit());
}

// Compares the link target of each open descriptor with the path. A process is listed once however
// many descriptors it has there, and one whose fd folder cannot be read adds nothing.
QList<qint64> holdersOf(const QString &path) {
    QList<qint64> holders;
    for (qint64 pid : processes()) {
        QDirIterator fds(QStringLiteral("/proc/%1/fd").arg(pid), QDir::Files | QDir::System);
        while (fds.hasNext()) {
            if (QFileInfo(fds.next()).symLinkTarget() == path) {
                holders << pid;
                break;
            }
        }
    }
    return holders;
}

QProcessEnvironment withoutDisplay() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

} // namespace

// Two drops and one late reply make three faults: 30000 + 3 * 5000 = 45000 ms. A silent device
// counts as one fault, however many requests go unanswered.
int RunTimeLimitMs(const SoakPlan &plan) {
    // A run without faults takes well under a second even for 64 KiB; every fault costs a second
    // or three of waiting; the rest is room for a loaded machine and the sanitizers.
    const int faults =
        static_cast<int>(plan.drops.size() + plan.badCrc.size() + plan.badStart.size() + plan.lateMs.size() +
                         plan.stray.size() + plan.splits.size() + plan.flips.size() + (plan.silent ? 1 : 0) +
                         (plan.hangUpAfter ? 1 : 0));
    return 30000 + 5000 * faults;
}

RunRecord ExecuteRun(const SoakPlan &plan, const QString &cliProgram) {
    RunRecord record;
    QTemporaryDir folder;
    if (!folder.isValid()) {
        record.setupError = QStringLiteral("no temporary folder: %1").arg(folder.errorString());
        return record;
    }
    if (plan.fileExists) {
        QFile file(folder.filePath(plan.fileName));
        if (!file.open(QIODevice::WriteOnly) || file.write(plan.fileBytes) != plan.fileBytes.size()) {
            record.setupError = QStringLiteral("cannot write %1").arg(file.fileName());
            return record;
        }
    }
    SimulatorProcess simulator(plan.simulatorArguments());
    if (!plan.emptySocket)
        simulator.setMemory(plan.chipContent);
    if (!simulator.start()) {
        record.setupError = simulator.errorString();
        return record;
    }
    // Found by parent and command line before the CLI starts. The id is needed later to leave the
    // simulator out of the terminal's holders and to check that it has gone.
    qint64 simulatorPid = 0;
    for (qint64 child : childrenOfThisProcess())
        if (stillThere(child, SimulatorProcess::program()))
            simulatorPid = child;

    // Declared after the folder and the simulator, so on every return it is destroyed before them.
    QProcess cli;
    record.cliArguments = plan.cliArguments(plan.missingPort ? folder.filePath(QStringLiteral("no-such-port"))
                                                             : simulator.slavePath());
    cli.setProgram(cliProgram);
    cli.setArguments(record.cliArguments);
    cli.setWorkingDirectory(folder.path());
    cli.setProcessEnvironment(withoutDisplay());
    QElapsedTimer clock;
    clock.start();
    cli.start();
    if (!cli.waitForStarted(10000)) {
        record.setupError = QStringLiteral("cannot start %1: %2").arg(cliProgram, cli.errorString());
        return record;
    }
    // Kept now because QProcess reports 0 once the program has ended, while the check for
    // leftovers still needs the id.
    const qint64 cliPid = cli.processId();

    QEventLoop loop;
    QObject::connect(&cli, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        record.timedOut = true;
        loop.quit();
    });
    limit.start(RunTimeLimitMs(plan));
    RequestCounter requests(simulator.logPath());
    auto interrupt = [&] {
        if (record.interruptSent || cli.state() == QProcess::NotRunning)
            return;
        // The log is counted before the signal goes out, so requests logged after it are not
        // included. The guard above lets one interrupt through at most and none after the
        // program's end.
        record.requestsAtInterrupt = requests.count();
        record.interruptSent = ::kill(static_cast<pid_t>(cliPid), SIGINT) == 0;
    };
    QTimer delay;
    delay.setSingleShot(true);
    QObject::connect(&delay, &QTimer::timeout, &loop, interrupt);
    // The delay runs from just before the CLI's start: of 50 ms with 12 already gone, 38 remain.
    // When the moment has passed, the timer fires at once.
    if (plan.interruptAfterMs >= 0)
        delay.start(std::max(0, plan.interruptAfterMs - static_cast<int>(clock.elapsed())));
    QTimer watch;
    watch.setInterval(2);
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        // Several requests may be logged between two polls, so the count can jump past the target;
        // hence >= and not ==.
        if (requests.count() >= plan.interruptAfterRequest) {
            watch.stop();
            interrupt();
        }
    });
    if (plan.interruptAfterRequest > 0)
        watch.start();
    // If the program has already ended, its finished signal may have come before the connection,
    // and the loop would then wait for the full time limit.
    if (cli.state() != QProcess::NotRunning)
        loop.exec();
    watch.stop();
    delay.stop();
    if (record.timedOut) {
        cli.kill();
        cli.waitForFinished(10000);
    }
    record.seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    // After a crash exitCode() holds the signal's number, so it goes to signal and exitCode
    // becomes -1. A program killed at the limit normally shows as both timedOut and crashed.
    record.crashed = cli.exitStatus() == QProcess::CrashExit;
    record.exitCode = record.crashed ? -1 : cli.exitCode();
    record.signal = record.crashed ? cli.exitCode() : 0;
    record.out = cli.readAllStandardOutput();
    record.err = cli.readAllStandardError();

    // With the program gone, the simulator is the only one to hold the pseudo-terminal, unless
    // it hung up: then the pseudo-terminal is gone and its number may already serve another.
    const QString log = QString::fromUtf8(readAll(simulator.logPath()));
    if (!log.contains(QLatin1String(" # hangup after request"))) {
        for (qint64 holder : holdersOf(simulator.slavePath()))
            if (holder != simulatorPid)
                record.leftovers << QStringLiteral("process %1 (%2) holds %3")
                                        .arg(holder)
                                        .arg(QString::fromLocal8Bit(procText(holder, "comm")).trimmed(),
                                             simulator.slavePath());
    }
    if (stillThere(cliPid, cliProgram))
        record.leftovers << QStringLiteral("ormis24-cli (process %1) is still there").arg(cliPid);
    // Must come after the search for holders, which needs the terminal to exist, and before the
    // log is read again, so that the record has the log's last lines too.
    record.simulatorExit = simulator.stop();
    if (stillThere(simulatorPid, SimulatorProcess::program()))
        record.leftovers << QStringLiteral("ormis24-sim (process %1) is still there").arg(simulatorPid);

    record.log = QString::fromUtf8(readAll(simulator.logPath()));
    record.dumpExists = QFileInfo::exists(simulator.dumpPath());
    record.dump = simulator.chipDump();
    QDirIterator files(folder.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QString name = QDir(folder.path()).relativeFilePath(path);
        // The contents are copied because the temporary folder is deleted on return. A directory
        // "out" is entered as "out/" with empty bytes, as it cannot be opened as a file.
        record.folder.insert(QFileInfo(path).isDir() ? name + QLatin1Char('/') : name, readAll(path));
    }
    return record;
}
