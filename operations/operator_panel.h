#pragma once

#include "operation_result.h"

#include <QString>
#include <optional>

// What a running operation shows of itself and asks of the person or program that started it,
// from the thread the operation runs on. The window answers with its controls and boxes, the
// command line with its output; the operations never put anything into words themselves. What came
// of an operation is not told here: the operation returns it.
class OperatorPanel {
public:
    virtual ~OperatorPanel() = default;

    virtual void SetProgressMaximum(int maximum) = 0;
    virtual void SetProgressPosition(int position) = 0;

    // The questions. The operation waits for each answer, the device meanwhile held as it stands.
    // Whether a Read may replace the existing file; asked only when the caller said to ask.
    virtual bool ConfirmReplace(const QString &fileName) = 0;
    // The format a Read saves in, asked when the chip has been read; none when nobody is there any
    // more to say (the window closed meanwhile), and then no file is replaced.
    virtual std::optional<FileFormat> OutputFormat() = 0;
    // The first byte a Compare found different, shown while the chip is still selected; returns
    // when the person has seen it.
    virtual void ShowMismatch(const Difference &difference) = 0;
    // What the identification brought (the identity, or no answer), shown before the programmer
    // is released; returns when the person has seen it.
    virtual void ShowIdentification(const OperationResult &result) = 0;

    // The temporary file a Read is writing beside its target, as it comes and goes (empty: none).
    virtual void TemporaryFileChanged(const QString &path) { Q_UNUSED(path); }
};
