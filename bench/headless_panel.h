#pragma once

#include "operations/operator_panel.h"

// The caller's part in an operation, without a window: nothing is shown, an existing file is
// replaced, and the progress is counted.
class HeadlessPanel final : public OperatorPanel {
public:
    int progressMaximum = 0;
    int progressPosition = 0;
    int progressMoves = 0;

    void SetProgressMaximum(int maximum) override { progressMaximum = maximum; }
    void SetProgressPosition(int position) override {
        progressPosition = position;
        ++progressMoves;
    }
    bool ConfirmReplace(const QString &) override { return true; }
    FileFormat OutputFormat() override { return FileFormat::PlainBinary; }
    void ShowMismatch(const Difference &) override {}
    void ShowIdentification(const OperationResult &) override {}
};
