#pragma once

#include "link/port_mapping.h"
#include "operations/operation_result.h"

#include <QString>
#include <optional>

// Everything the program says to its user, for the window and the command line alike.

inline const QString MsgFileOpenFailed = QStringLiteral("Не могу открыть файл!");
inline const QString MsgFileExists = QStringLiteral("Файл с таким именем уже существует. Перезаписать?");
inline const QString MsgNoConnection =
    QStringLiteral("Нет связи с программатором. Проверьте интерфейсный кабель и питание.");
inline const QString MsgNoChip =
    QStringLiteral("Панель пуста, либо тип микросхемы не соответствует выбранному.");
inline const QString MsgFileReadFailed = QStringLiteral("Не могу прочитать файл! Выберите его снова.");
// A Read whose file could not be saved; the file is replaced only by a complete copy.
inline const QString MsgSaveFailed =
    QStringLiteral("Не удалось записать файл. Прежнее содержимое файла "
                   "сохранено. Проверьте место на диске и повторите чтение.");
inline const QString MsgWriteFailed = QStringLiteral("Ошибка записи!");
inline const QString MsgWriteProtected = QStringLiteral("Микросхема защищена от записи!");
inline const QString MsgDone = QStringLiteral("OK!");
// Before the program ends, a file is chosen or a Read replaces an image edited in the data window.
inline const QString MsgUnsavedEdits =
    QStringLiteral("Данные изменены и не сохранены в файл. Сохранить изменения?");
inline const QString MainWindowTitle = QStringLiteral("Ормис-24");
// The main window's title while the image differs from its file.
inline const QString MainWindowTitleModified = QStringLiteral("Ормис-24 — данные не сохранены");
// Why Write, Read or Compare is greyed, in its tooltip.
inline const QString ChooseFileHint = QStringLiteral("Сначала выберите файл данных кнопкой «Выбрать».");
inline const QString NewFileHint =
    QStringLiteral("Выбран новый, пустой файл: прочитайте в него микросхему или выберите файл с данными.");
inline const QString OperationRunningHint = QStringLiteral("Дождитесь конца операции с микросхемой.");
inline const QString DataButtonText = QStringLiteral("Данные");
inline const QString DataButtonToolTip = QStringLiteral("Байты образа: просмотр, правка, различия (F3)");

// "Ошибка 3 в строке 5!": the reader's code and the line it stopped at.
QString HexErrorText(const HexLoadResult &result);
QString FileErrorText(const FileError &error);
// Which port, which device, and what to do about it; then the ports present and how to map one.
QString PortFailureText(const PortFailure &failure);
// A port present: "/dev/ttyUSB0 (FT232R USB UART, серийный номер A50285BI)", the path alone for a
// port that says nothing of itself.
QString PortDescriptionText(const SerialPortDescription &port);
// What COMn in the port selector opens now.
QString ComPortToolTip(const ComPortMapping &mapping);
QString IdentityText(const ProgrammerIdentity &identity);
QString MismatchText(const Difference &difference);

struct UserMessage {
    bool error = false; // an error, or a result to take note of
    QString text;
};

// What the user is told of an operation's outcome; nothing for an operation that was turned away,
// declined or abandoned, and for a mismatch, which was told when it was found.
std::optional<UserMessage> OutcomeMessage(const OperationResult &result);
