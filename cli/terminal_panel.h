#pragma once

#include "operations/operator_panel.h"

#include <QElapsedTimer>
#include <cstdio>
#include <functional>

// The command line's side of an operation: the format to save in, an existing file replaced without
// a question (the command line is the confirmation), and a progress line on standard error when
// that is a terminal, redrawn at most ten times a second. What came of the operation is told by
// its result, not here.
class TerminalPanel final : public OperatorPanel {
public:
    TerminalPanel(bool showProgress, FileFormat format) : showProgress_(showProgress), format_(format) {}

    // An operation starts, which the progress line calls by its kind; it has ended, and the line
    // is erased before anything else is said.
    void begin(OperationKind operation);
    void end();
    // Told the temporary file of a Read as it comes and goes.
    std::function<void(const QString &path)> onTemporaryFile;

    void SetProgressMaximum(int maximum) override { maximum_ = maximum; }
    void SetProgressPosition(int position) override;
    bool ConfirmReplace(const QString &) override { return true; }
    FileFormat OutputFormat() override { return format_; }
    // The command line tells the difference and the identity with the result.
    void ShowMismatch(const Difference &) override {}
    void ShowIdentification(const OperationResult &) override {}
    void TemporaryFileChanged(const QString &path) override {
        if (onTemporaryFile)
            onTemporaryFile(path);
    }

private:
    void draw(int position);
    void erase();

    bool showProgress_;
    FileFormat format_;
    OperationKind operation_ = OperationKind::Read;
    int maximum_ = 0;
    bool drawn_ = false;
    QElapsedTimer started_;
    QElapsedTimer lastDrawn_;
};
