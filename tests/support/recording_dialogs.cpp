/*
 * Each dialog call is recorded first, then answered from the front of that dialog's own queue. An
 * empty queue counts as No or a cancelled dialog, so a forgotten answer never blocks a test.
 */
#include "recording_dialogs.h"

#include <QTest>

char *toString(const ShownMessage &message) {
    // Indexed by the enum's numeric value: the order must follow MsgDlgType, and a type past the
    // third would read beyond the array.
    static const char *const names[] = {"error", "information", "confirmation"};
    const QByteArray text =
        QByteArray(names[static_cast<int>(message.type)]) + ": \"" + message.text.toUtf8() + "\"";
    // QTest releases the text with delete[], so it gets a heap copy that outlives `text`.
    return qstrdup(text.constData());
}

MsgDlgResult RecordingDialogs::MessageDlg(const QString &text, MsgDlgType type) {
    const ShownMessage message{type, text};
    shown << message;
    // Runs after the box is recorded and before its answer is taken, so the hook can still queue
    // that answer.
    if (whileShown)
        whileShown(message);
    if (type != MsgDlgType::Confirmation)
        return MsgDlgResult::Ok;
    return confirmAnswers.isEmpty() ? MsgDlgResult::No : confirmAnswers.takeFirst();
}

QString RecordingDialogs::ChooseFileName(const QString &, int filterIndex) {
    fileDialogFilterIndexes << filterIndex;
    return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
}

SaveFileAnswer RecordingDialogs::ChooseSaveFileName(const QString &filter, int filterIndex,
                                                    const QString &proposedName) {
    saveQuestions << SaveQuestion{filter, filterIndex, proposedName};
    return saveAnswers.isEmpty() ? SaveFileAnswer{} : saveAnswers.takeFirst();
}

SaveFileAnswer RecordingDialogs::ChooseExistingFile(const QString &, int filterIndex) {
    openFilterIndexes << filterIndex;
    return openAnswers.isEmpty() ? SaveFileAnswer{} : openAnswers.takeFirst();
}

std::optional<QString> RecordingDialogs::AskText(const QString &, const QString &label, const QString &proposed) {
    textQuestions << TextQuestion{label, proposed};
    return textAnswers.isEmpty() ? std::nullopt : textAnswers.takeFirst();
}
