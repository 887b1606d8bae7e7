#pragma once

#include "operator_panel.h"

#include <QList>
#include <QStringList>
#include <functional>

// What a box showed: its type and text.
struct ShownMessage {
    MsgDlgType type;
    QString text;
    friend bool operator==(const ShownMessage &, const ShownMessage &) = default;
};

inline ShownMessage errorBox(const QString &text) {
    return {MsgDlgType::Error, text};
}
inline ShownMessage infoBox(const QString &text) {
    return {MsgDlgType::Information, text};
}
inline ShownMessage confirmBox(const QString &text) {
    return {MsgDlgType::Confirmation, text};
}

char *toString(const ShownMessage &message);

// Stands in for the boxes a user would answer: records every box, answers confirmations from a
// queue (No when the queue is empty) and runs an optional hook while the "box" is up, where a
// real modal box would let the event loop run.
struct MessageRecorder {
    QList<ShownMessage> shown;
    QList<MsgDlgResult> confirmAnswers;
    std::function<void(const ShownMessage &)> whileShown;

    MsgDlgResult record(const QString &text, MsgDlgType type);
};

class RecordingDialogs final : public UserDialogs {
public:
    MessageRecorder messages;
    QStringList fileNames; // answers of the file dialog in order; empty string or none: cancelled
    QList<int> fileDialogFilterIndexes;

    MsgDlgResult MessageDlg(const QString &text, MsgDlgType type) override {
        return messages.record(text, type);
    }
    QString ChooseFileName(const QString &filter, int filterIndex) override;
};

class RecordingPanel final : public OperatorPanel {
public:
    MessageRecorder messages;
    int fileFormat = 1; // as the format selector would answer: 0 Intel HEX, 1 plain binary
    int progressMaximum = 100;
    int progressPosition = 0;
    QList<int> progressPositions;
    std::function<void(int)> onProgress; // runs at every move of the bar, as the window would repaint
    bool identifyEnabled = true, writeEnabled = true, compareEnabled = true, readEnabled = true;

    MsgDlgResult MessageDlg(const QString &text, MsgDlgType type) override {
        return messages.record(text, type);
    }
    void SetProgressMaximum(int maximum) override { progressMaximum = maximum; }
    void SetProgressPosition(int position) override;
    void EnableOperationButtons(bool identify, bool write, bool compare, bool read) override;
    int FileFormatIndex() override { return fileFormat; }
};
