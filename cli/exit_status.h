#pragma once

#include "operations/operation_result.h"

#include <QString>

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
