#pragma once

#include "app/user_dialogs.h"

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
class RecordingDialogs final : public UserDialogs {
public:
    QList<ShownMessage> shown;
    QList<MsgDlgResult> confirmAnswers;
    std::function<void(const ShownMessage &)> whileShown;
    QStringList fileNames; // answers of the file dialog in order; empty string or none: cancelled
    QList<int> fileDialogFilterIndexes;
    QList<SaveFileAnswer> saveAnswers; // answers of the save dialog in order; none: cancelled
    // What each save dialog was opened with.
    struct SaveQuestion {
        QString filter;
        int filterIndex = 0;
        QString proposedName;
        friend bool operator==(const SaveQuestion &, const SaveQuestion &) = default;
    };
    QList<SaveQuestion> saveQuestions;
    QList<SaveFileAnswer> openAnswers; // answers of the dialog for an existing file; none: cancelled
    QList<int> openFilterIndexes;      // what each of those was opened with
    // Answers of the text boxes in order; none left, or a nullopt: cancelled.
    QList<std::optional<QString>> textAnswers;
    struct TextQuestion {
        QString label;
        QString proposed;
    };
    QList<TextQuestion> textQuestions;

    MsgDlgResult MessageDlg(const QString &text, MsgDlgType type) override;
    QString ChooseFileName(const QString &filter, int filterIndex) override;
    SaveFileAnswer ChooseSaveFileName(const QString &filter, int filterIndex,
                                      const QString &proposedName) override;
    SaveFileAnswer ChooseExistingFile(const QString &filter, int filterIndex) override;
    std::optional<QString> AskText(const QString &title, const QString &label, const QString &proposed) override;
};
