#pragma once

#include "command_line.h"
#include "image/memory_image.h"
#include "interruption.h"
#include "link/programmer_link.h"
#include "link/serial_port_layer.h"
#include "operations/chip_operations.h"
#include "terminal_panel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <optional>

// Exit status of the command line, in the manner of cmp: 0 same, 1 different, the rest trouble.
enum ExitCode : int {
    ExitDone = 0,
    ExitDiffers = 1,
    ExitUsage = 2,
    ExitFile = 3,
    ExitPort = 4,
    ExitNoConnection = 5,
    ExitNoChip = 6,
    ExitChipRefused = 7,
    ExitInterrupted = 130,
};

ExitCode ExitCodeOf(OperationOutcome outcome);

// Several stations in one run exit with the strongest of their codes, in this order: interrupted
// (130), the port (4), no connection (5), a file (3), a chip refused writing (7), an empty socket
// (6), contents differ (1), usage (2), done (0). What the operator must see to first comes first:
// a stopped run, then the bench itself (a programmer unplugged or silent, a file that cannot be
// saved), which stops chips from being programmed at all, and only then the chips, the one to
// throw away (refused writing) before the socket left empty and the chip that differs.
int StrongerExit(int a, int b);

// What went wrong, in the user's words: `file` is the data file the command named, `openedPort`
// the port as OpenedPortText gives it.
QString FailureText(const OperationResult &result, const QString &file, const QString &openedPort);
// The port as the user named it, with the device it opened last and where a link led.
QString OpenedPortText(const QString &named, const QString &opened);
// The programmer's serial number as the log and --json give it: "001A2B3C".
QString SerialText(const ProgrammerIdentity &identity);

// Runs one command line: asks the operations for results and turns them into exit codes and lines.
class CliRunner {
public:
    explicit CliRunner(const CliOptions &options);
    int run();

private:
    int info();
    int chips();
    int ports();
    int read();
    int write();
    int compare();
    int blank();
    int erase();
    int repeatWrites();

    // One chip written with the image and, unless told otherwise, read back and compared.
    OperationResult writeOnce();
    // Loads the data file for write and compare: nothing when it loaded, else the exit code after
    // telling why.
    std::optional<int> loadFile();
    // With a log: opens it and learns the programmer's serial number for it. Nothing when that
    // went well, else the exit code.
    std::optional<int> identifyForLog();
    // Opens the log for appending, if one was asked for; false (after telling why) when it cannot be.
    bool openLog();
    // Waits until a probe of the socket gives `wanted` (Done: a chip in it; NoChip: empty), or
    // returns the result that ended the wait otherwise.
    OperationResult waitForSocket(OperationOutcome wanted);
    bool writeStandardOutput();

    // Runs one operation with its progress line.
    template <typename Operation> OperationResult run(OperationKind kind, Operation operation);
    int exitCodeOf(const OperationResult &result) const;
    // Tells what went wrong (unless already told), records the result for --json and --log, and
    // gives the exit code.
    int finish(const OperationResult &result, bool told = false);
    QString failureText(const OperationResult &result) const;
    // The port as the user named it, with the device it opened last and where a link led.
    QString openedPortText() const;
    void warnIfRepeating();
    void warnIfLongerThanChip();
    QByteArray coveredBytes(std::uint32_t count) const;
    void appendLog(const OperationResult &result, const QByteArray &covered);

    void error(const QString &text) const;
    void note(const QString &text) const;
    void say(const QString &text) const;

    CliOptions options_;
    SerialPortLayer port_;
    ProgrammerLink link_;
    TerminalPanel panel_;
    ChipOperations operations_;
    Interruption interruption_;
    MemoryImage image_;
    ChipSelection chip_;
    QElapsedTimer clock_;
    QJsonObject json_;
    QFile log_;
    QString device_;                             // the device the port name stands for
    std::optional<ProgrammerIdentity> identity_; // known only when the log asked for it
};
