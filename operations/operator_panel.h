#pragma once

#include "operation_result.h"

#include <QString>

// What a running operation shows of itself and asks of the person or program that started it.
// The window answers with its controls and boxes, the command line with its output; the operations
// never put anything into words themselves.
class OperatorPanel {
public:
    virtual ~OperatorPanel() = default;

    // A chip operation has begun; nothing else may be started until it has finished.
    virtual void OperationStarted() = 0;
    // It has finished, however it ended.
    virtual void OperationFinished() = 0;
    virtual void SetProgressMaximum(int maximum) = 0;
    virtual void SetProgressPosition(int position) = 0;
    // Whether a Read may replace the existing file; asked only when the caller said to ask.
    virtual bool ConfirmReplace(const QString &fileName) = 0;
    // The format a Read saves in, asked when the chip has been read.
    virtual FileFormat OutputFormat() = 0;
    // The first byte a Compare found different, told while the chip is still selected.
    virtual void ReportMismatch(const Difference &difference) = 0;
    // What came of an operation, told when the user is to learn it: after the chip has been
    // released, but before the programmer is released after an identification.
    virtual void ReportOutcome(const OperationResult &result) = 0;
    // A Read writes its file through a temporary file beside it, which takes the file's place only
    // once the whole chip has been saved: `path` names it while it is there, an empty path says it
    // is gone. Told only where the file system shows it under a name; a program that may end
    // without unwinding (a second Ctrl-C) has to remove it itself.
    virtual void TemporaryFileChanged(const QString &path) { Q_UNUSED(path); }
};
