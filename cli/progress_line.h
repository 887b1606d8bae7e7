#pragma once

#include "headless_panel.h"

#include <QElapsedTimer>

// The progress of one programmer's operation as a line on standard error, redrawn in place at
// most ten times a second and erased when the operation ends, before anything else is said.
class ProgressLine final : public ProgressWatcher {
public:
    void began(OperationKind operation) override;
    void moved(int position, int maximum) override;
    void ended() override;

private:
    void draw(int position, int maximum);

    OperationKind operation_ = OperationKind::Read;
    bool drawn_ = false;
    QElapsedTimer started_;
    QElapsedTimer lastDrawn_;
};
