#pragma once

#include <QString>

// The program-wide message texts.
inline const QString MsgFileOpenFailed = QStringLiteral("Не могу открыть файл!");
inline const QString MsgFileExists = QStringLiteral("Файл с таким именем уже существует. Перезаписать?");
inline const QString MsgNoConnection =
    QStringLiteral("Нет связи с программатором. Проверьте интерфейсный кабель и питание.");
inline const QString MsgNoChip =
    QStringLiteral("Панель пуста, либо тип микросхемы не соответствует выбранному.");
// A Read whose file could not be saved; the file is replaced only by a complete copy.
inline const QString MsgSaveFailed =
    QStringLiteral("Не удалось записать файл. Прежнее содержимое файла "
                   "сохранено. Проверьте место на диске и повторите чтение.");

enum class MsgDlgType { Error, Information, Confirmation };
enum class MsgDlgResult { Ok, Yes, No };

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
};

// What a running operation shows of itself: its messages, its progress and which operation
// buttons may be pressed.
class OperatorPanel {
public:
    virtual ~OperatorPanel() = default;
    virtual MsgDlgResult MessageDlg(const QString &text, MsgDlgType type) = 0;
    virtual void SetProgressMaximum(int maximum) = 0;
    virtual void SetProgressPosition(int position) = 0;
    virtual void EnableOperationButtons(bool identify, bool write, bool compare, bool read) = 0;
    // The data file format as the user has it chosen right now: 0 is Intel HEX, 1 plain binary.
    virtual int FileFormatIndex() = 0;
};
