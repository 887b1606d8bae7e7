#pragma once

#include "operator_panel.h"

// The window's part in an operation, without a window: no box ever comes up, the question
// whether to replace the file is answered Yes, and the last message is kept so that a run can
// tell a finished operation from a failed one.
class HeadlessPanel final : public OperatorPanel {
public:
    QString lastMessage;
    int progressMaximum = 0;
    int progressPosition = 0;
    int progressMoves = 0;

    MsgDlgResult MessageDlg(const QString &text, MsgDlgType type) override {
        lastMessage = text;
        return type == MsgDlgType::Confirmation ? MsgDlgResult::Yes : MsgDlgResult::Ok;
    }
    void SetProgressMaximum(int maximum) override { progressMaximum = maximum; }
    void SetProgressPosition(int position) override {
        progressPosition = position;
        ++progressMoves;
    }
    void EnableOperationButtons(bool, bool, bool, bool) override {}
    int FileFormatIndex() override { return 1; }
};
