// Runs ormis24-sim for a test or a benchmark and reads back what the device saw and did.
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// One simulator process with a temporary directory for its frame log and chip dump.
//
// start() points the current process's ORMIS24_COM<n> at the simulator's pseudo-terminal, so
// the program's port layer opens the simulated device as COMn; stop() puts the variable back.
// The simulator's standard input stays a pipe: if the test dies, the simulator ends with it.
class SimulatorProcess {
public:
    struct LogFrame {
        double seconds = 0;  // since the simulator started
        bool fromPc = false; // a request; otherwise a reply of the device
        QByteArray bytes;
    };

    // `arguments` are ormis24-sim options (see ormis24-sim --help) other than --log and --dump,
    // which this class supplies. A --control given here is not known to control(); use
    // enableControl() for that.
    explicit SimulatorProcess(const QStringList &arguments = {}, int comNumber = 1);
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess &) = delete;
    SimulatorProcess &operator=(const SimulatorProcess &) = delete;

    // Initial chip content, written to a file in the temporary directory; call before start().
    void setMemory(const QByteArray &content);

    // Starts the simulator with a control FIFO in the temporary directory (ormis24-sim
    // --control), so that control() can change the socket while it runs; call before start().
    void enableControl();

    // Starts the simulator and waits up to 5 s for its slave path. On failure returns false and
    // errorString() says why (the simulator's own complaint goes to this process's stderr).
    bool start();
    QString errorString() const { return error_; }
    bool isRunning() const;

    // SIGTERM, then waits for the exit, so the final dump is on disk; returns the exit status,
    // or -1 if the simulator crashed or never ran. Safe to call more than once.
    int stop();

    // Sends one line to the control FIFO ("remove", "insert", "insert FILE",
    // "write-error-next") and waits up to 5 s until the simulator has logged that it handled
    // it. On failure returns false and errorString() says why.
    bool control(const QString &line);

    QString slavePath() const { return slavePath_; }
    QString logPath() const;
    QString dumpPath() const;
    QString controlPath() const;
    QString directory() const { return dir_.path(); }

    // Read from the log file as it stands now.
    QList<LogFrame> frames() const;
    QList<QByteArray> requests() const;
    QList<QByteArray> replies() const;
    // The last request logged so far; empty while the program has sent nothing (polled by tests
    // that wait for the closing deselect).
    QByteArray lastRequest() const;
    QStringList events() const; // the text of the "#" lines

    // The chip as last dumped (after a deselect or on exit); empty if no dump was written or
    // the chip was taken out since.
    QByteArray chipDump() const;

    // The k-th chip taken out by control("remove"), counting from 1, as it was taken out;
    // empty if there is no such chip.
    QByteArray removedChipDump(int k) const;
    QString removedChipDumpPath(int k) const;

    // The path of ormis24-sim: $ORMIS24_SIM, else the one built with this library.
    static QString program();

private:
    QStringList logLines() const;

    QStringList arguments_;
    int comNumber_;
    QTemporaryDir dir_;
    QProcess process_;
    QString slavePath_;
    QString error_;
    QByteArray envName_;
    QByteArray savedEnv_;
    bool hadEnv_ = false;
    bool envSet_ = false;
    bool started_ = false;
    bool controlEnabled_ = false;
    bool stopped_ = false;
    int exitStatus_ = -1;
};
