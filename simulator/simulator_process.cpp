/*
 * Starts the simulator as a child process, tells it where to write its log and dump, and later
 * reads those files to report what happened. Options gathered before start() go onto its command
 * line, and the first line it prints becomes the slave path, published through an environment
 * variable. Everything learned afterwards comes from the files: logLines() feeds frames() and
 * events(), and control() watches events() for proof that its command was handled. The flags
 * started_, stopped_ and envSet_ keep stop() repeatable. An error recorded before start() makes
 * start() refuse.
 */
#include "simulator_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// The variable's name is fixed here for good: comNumber 1 gives ORMIS24_COM1, which start() sets
// and stop() restores.
SimulatorProcess::SimulatorProcess(const QStringList &arguments, int comNumber)
    : arguments_(arguments), comNumber_(comNumber), envName_("ORMIS24_COM" + QByteArray::number(comNumber)) {}

// Stopping in the destructor body comes before any member is destroyed, so the simulator can still
// write its last dump into dir_, which is removed with its content afterwards.
SimulatorProcess::~SimulatorProcess() {
    stop();
}

QString SimulatorProcess::program() {
    const QString fromEnv = qEnvironmentVariable("ORMIS24_SIM");
    return fromEnv.isEmpty() ? QStringLiteral(ORMIS24_SIM_DEFAULT_PATH) : fromEnv;
}

QString SimulatorProcess::logPath() const {
    return dir_.filePath(QStringLiteral("frames.log"));
}

QString SimulatorProcess::dumpPath() const {
    return dir_.filePath(QStringLiteral("chip.bin"));
}

QString SimulatorProcess::controlPath() const {
    return dir_.filePath(QStringLiteral("control"));
}

// The number is appended to the dump's own name: k = 1 gives chip.bin.1.
QString SimulatorProcess::removedChipDumpPath(int k) const {
    return dumpPath() + QLatin1Char('.') + QString::number(k);
}

// The guard keeps a second call from adding --control twice. The option is only gathered here, so
// it takes effect when start() passes arguments_ on.
void SimulatorProcess::enableControl() {
    if (controlEnabled_)
        return;
    controlEnabled_ = true;
    arguments_ << QStringLiteral("--control") << controlPath();
}

bool SimulatorProcess::control(const QString &line) {
    const QString command = line.trimmed();
    if (!controlEnabled_ || !started_ || stopped_) {
        error_ = QStringLiteral("no running simulator with a control FIFO");
        return false;
    }
    if (command.isEmpty() || command.contains(QLatin1Char('\n'))) {
        error_ = QStringLiteral("a control command is one line: '%1'").arg(line);
        return false;
    }
    // The simulator numbers the lines it handles; ours is the first with a number beyond those
    // already in the log that carries our text.
    static const QRegularExpression handled(QStringLiteral("^control (\\d+) \""));
    // Highest number already logged. With controls 1 to 3 in the log, before is 3, so an earlier
    // "remove" cannot be taken for the answer to a new one.
    int before = 0;
    for (const QString &event : events()) {
        const QRegularExpressionMatch match = handled.match(event);
        if (match.hasMatch())
            before = std::max(before, match.captured(1).toInt());
    }

    // The simulator keeps the FIFO open for reading, so this open neither waits nor fails for
    // want of a reader; one write of a short line arrives whole.
    const QByteArray bytes = command.toLocal8Bit() + '\n';
    // Opening a FIFO for writing with O_NONBLOCK fails at once when nobody reads it, so a
    // simulator that has gone gives an error here instead of blocking the caller.
    const int fd = ::open(QFile::encodeName(controlPath()).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error_ = QStringLiteral("cannot open %1: %2").arg(controlPath(), qt_error_string(errno));
        return false;
    }
    const ssize_t written = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
    // Kept before close(), which may overwrite errno.
    const int writeError = errno;
    ::close(fd);
    if (written != bytes.size()) {
        error_ = QStringLiteral("cannot write to %1: %2").arg(controlPath(), qt_error_string(writeError));
        return false;
    }

    const QDeadlineTimer deadline(5000);
    for (;;) {
        // The log is read afresh on each round. For "insert", the event `control 4 "insert": ...`
        // matches: 4 is above before, and the text after the opening quote starts with the command
        // and its closing quote. That closing quote keeps "insert" from matching "insert FILE".
        for (const QString &event : events()) {
            const QRegularExpressionMatch match = handled.match(event);
            if (match.hasMatch() && match.captured(1).toInt() > before &&
                QStringView(event).mid(match.capturedEnd()).startsWith(command + QLatin1String("\": ")))
                return true;
        }
        if (deadline.hasExpired()) {
            error_ = QStringLiteral("ormis24-sim did not handle '%1' within 5 s").arg(command);
            return false;
        }
        QThread::msleep(1);
    }
}

// A failure is only recorded in error_, and start() then returns false because of it. The local
// QFile closes on return, so its buffer is written out before the simulator can be started.
void SimulatorProcess::setMemory(const QByteArray &content) {
    const QString path = dir_.filePath(QStringLiteral("memory.bin"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        error_ = QStringLiteral("cannot write %1").arg(path);
        return;
    }
    arguments_ << QStringLiteral("--memory") << path;
}

bool SimulatorProcess::start() {
    if (!error_.isEmpty())
        return false;
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary directory: %1").arg(dir_.errorString());
        return false;
    }
    // Standard error goes straight through to this process, while standard output stays readable
    // here for the slave path.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(program(), QStringList(arguments_) << QStringLiteral("--log") << logPath()
                                                      << QStringLiteral("--dump") << dumpPath());
    if (!process_.waitForStarted(5000)) {
        error_ = QStringLiteral("cannot start %1: %2").arg(program(), process_.errorString());
        return false;
    }
    // Set before the wait for the path, because stop() does nothing to a process that is not
    // marked as started, and the failure branch below relies on it.
    started_ = true;
    const QDeadlineTimer deadline(5000);
    // Output may arrive in pieces, so the loop waits for a whole line; all rounds share the one 5
    // s deadline.
    while (!process_.canReadLine()) {
        if (!process_.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            if (process_.state() == QProcess::NotRunning)
                error_ = QStringLiteral("ormis24-sim exited with status %1 before it was ready")
                             .arg(process_.exitCode());
            else
                error_ = QStringLiteral("ormis24-sim printed no slave path within 5 s");
            // The message is composed first, since stop() ends the process and would make both
            // cases look like an exit.
            stop();
            return false;
        }
    }
    slavePath_ = QString::fromLocal8Bit(process_.readLine()).trimmed();

    // qgetenv() gives an empty array both for an unset and for an empty variable; hadEnv_ tells
    // them apart, so that stop() knows whether to restore or to unset.
    hadEnv_ = qEnvironmentVariableIsSet(envName_.constData());
    savedEnv_ = qgetenv(envName_.constData());
    qputenv(envName_.constData(), slavePath_.toLocal8Bit());
    envSet_ = true;
    return true;
}

bool SimulatorProcess::isRunning() const {
    return process_.state() != QProcess::NotRunning;
}

// The environment is put back ahead of the early return, and envSet_ lets that happen once per
// start. Later calls return the stored status, which is -1 if the process never started.
int SimulatorProcess::stop() {
    if (envSet_) {
        if (hadEnv_)
            qputenv(envName_.constData(), savedEnv_);
        else
            qunsetenv(envName_.constData());
        envSet_ = false;
    }
    if (stopped_ || !started_)
        return exitStatus_;
    if (process_.state() == QProcess::NotRunning) {
        // It ended by itself (its standard input closed, or it failed).
        stopped_ = true;
        exitStatus_ = process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
        return exitStatus_;
    }
    // SIGTERM gives the simulator 5 s to finish; if it must be killed, it counts as a crash exit
    // and the status becomes -1.
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
    stopped_ = true;
    exitStatus_ = process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    return exitStatus_;
}

QStringList SimulatorProcess::logLines() const {
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        // A line still being written has no newline yet; it is read next time.
        if (line.endsWith('\n'))
            lines << QString::fromUtf8(line.chopped(1));
    }
    return lines;
}

// Takes lines of the form "0.125 PC> 3C 10": seconds, direction, then hex bytes, which are joined
// to "3C10" and decoded to two bytes. Event lines have "#" as their second field and are skipped.
QList<SimulatorProcess::LogFrame> SimulatorProcess::frames() const {
    QList<LogFrame> result;
    for (const QString &line : logLines()) {
        const QStringList fields = line.split(QLatin1Char(' '));
        if (fields.size() < 2 || (fields[1] != QLatin1String("PC>") && fields[1] != QLatin1String("DEV<")))
            continue;
        LogFrame frame;
        frame.seconds = fields[0].toDouble();
        frame.fromPc = fields[1] == QLatin1String("PC>");
        frame.bytes = QByteArray::fromHex(fields.mid(2).join(QString()).toLatin1());
        result << frame;
    }
    return result;
}

QList<QByteArray> SimulatorProcess::requests() const {
    QList<QByteArray> result;
    for (const LogFrame &frame : frames()) {
        if (frame.fromPc)
            result << frame.bytes;
    }
    return result;
}

QByteArray SimulatorProcess::lastRequest() const {
    const QList<QByteArray> sent = requests();
    return sent.isEmpty() ? QByteArray() : sent.last();
}

QList<QByteArray> SimulatorProcess::replies() const {
    QList<QByteArray> result;
    for (const LogFrame &frame : frames()) {
        if (!frame.fromPc)
            result << frame.bytes;
    }
    return result;
}

QStringList SimulatorProcess::events() const {
    QStringList result;
    for (const QString &line : logLines()) {
        // An event has just the time ahead of " # ". In "1.250 # control 4 ..." the marker is at
        // 5, nothing before it holds a space, and the text begins at 8. A marker further along a
        // line does not count.
        const int at = line.indexOf(QLatin1String(" # "));
        if (at >= 0 && !line.left(at).contains(QLatin1Char(' ')))
            result << line.mid(at + 3);
    }
    return result;
}

QByteArray SimulatorProcess::chipDump() const {
    QFile file(dumpPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray SimulatorProcess::removedChipDump(int k) const {
    QFile file(removedChipDumpPath(k));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
