#include "recording_dialogs.h"

#include <QTest>

char *toString(const ShownMessage &message) {
    static const char *const names[] = {"error", "information", "confirmation"};
    const QByteArray text =
        QByteArray(names[static_cast<int>(message.type)]) + ": \"" + message.text.toUtf8() + "\"";
    return qstrdup(text.constData());
}

MsgDlgResult MessageRecorder::record(const QString &text, MsgDlgType type) {
    const ShownMessage message{type, text};
    shown << message;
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

void RecordingPanel::SetProgressPosition(int position) {
    progressPosition = position;
    progressPositions << position;
    if (onProgress)
        onProgress(position);
}

void RecordingPanel::EnableOperationButtons(bool identify, bool write, bool compare, bool read) {
    identifyEnabled = identify;
    writeEnabled = write;
    compareEnabled = compare;
    readEnabled = read;
}
