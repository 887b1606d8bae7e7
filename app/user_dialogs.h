#pragma once

#include <QString>

#include <optional>

enum class MsgDlgType { Error, Information, Confirmation };
enum class MsgDlgResult { Ok, Yes, No };

// What a file dialog answered: the chosen full path, empty when the user cancelled, and the 1-based
// index of the filter in force then, which tells the format to save or read in.
struct SaveFileAnswer {
    QString fileName;
    int filterIndex = 0;
    friend bool operator==(const SaveFileAnswer &, const SaveFileAnswer &) = default;
};

// The modal dialogs of the program. The window shows real ones; tests answer them as the case
// requires and record what was shown.
class UserDialogs {
public:
    virtual ~UserDialogs() = default;
    // An error or information box has one OK button; a confirmation box has Yes and No, with Yes
    // the default and any other way of closing it counting as No.
    virtual MsgDlgResult MessageDlg(const QString &text, MsgDlgType type) = 0;
    // The file-open dialog; filterIndex is 1-based. Accepts a name that does not exist yet.
    // Returns the chosen full path, or an empty string when the user cancelled.
    virtual QString ChooseFileName(const QString &filter, int filterIndex) = 0;
    // The file-save dialog, with the filter as ChooseFileName takes it, the filter to start from and
    // the name to offer. It asks before an existing file is replaced, and gives a name typed without
    // an extension the one of the filter in force ("*.hex": ".hex"; "*.*": none).
    virtual SaveFileAnswer ChooseSaveFileName(const QString &filter, int filterIndex,
                                              const QString &proposedName) = 0;
    // The file-open dialog for a file that exists, with the filter as ChooseFileName takes it; the
    // answer tells the filter in force at the end, the format to read the file in. Dialogs that never
    // stand before a person (a benchmark's) may leave it cancelled.
    virtual SaveFileAnswer ChooseExistingFile(const QString & /*filter*/, int /*filterIndex*/) { return {}; }
    // One line of text asked for in a small box, with `proposed` filled in; nothing when cancelled.
    virtual std::optional<QString> AskText(const QString & /*title*/, const QString & /*label*/,
                                           const QString & /*proposed*/) {
        return std::nullopt;
    }
};
