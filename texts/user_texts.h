#pragma once

#include "link/port_mapping.h"
#include "operations/operation_result.h"

#include <QString>
#include <optional>

// Everything the program says to its user, for the window and the command line alike.

QString MsgFileOpenFailed();
QString MsgFileExists();
QString MsgNoConnection();
QString MsgNoChip();
QString MsgFileReadFailed();
// A Read whose file could not be saved; the file is replaced only by a complete copy.
QString MsgSaveFailed();
QString MsgWriteFailed();
QString MsgWriteProtected();
QString MsgDone();
// Before the program ends, a file is chosen or a Read replaces an image edited in the data window.
QString MsgUnsavedEdits();
QString MainWindowTitle();
// The main window's title while the image differs from its file.
QString MainWindowTitleModified();
// Why Write, Read or Compare is greyed, in its tooltip.
QString ChooseFileHint();
QString NewFileHint();
QString OperationRunningHint();
QString DataButtonText();
QString DataButtonToolTip();

// "Ошибка 3 в строке 5!": the reader's code and the line it stopped at.
QString HexErrorText(const HexLoadResult &result);
// What an S-record error code means: "неверная контрольная сумма записи".
QString SrecErrorMeaning(SrecResult code);
// "Ошибка 3 в строке 5 (S-record): неверная контрольная сумма записи.": the code, the line, and what
// the code means, since the window has no table of S-record codes at hand.
QString SrecErrorText(const SrecLoadResult &result);
QString FileErrorText(const FileError &error);
// A file named on the command line that cannot be opened, and why: "Не могу открыть файл /x.hex: нет
// такого файла." (no reason known: the first part alone).
QString GivenFileOpenFailedText(const QString &path, const QString &reason);
// Which port, which device, and what to do about it; then the ports present and how to map one.
QString PortFailureText(const PortFailure &failure);
// A port present: "/dev/ttyUSB0 (FT232R USB UART, серийный номер A50285BI)", the path alone for a
// port that says nothing of itself.
QString PortDescriptionText(const SerialPortDescription &port);
// What COMn in the port selector opens now.
QString ComPortToolTip(const ComPortMapping &mapping);
QString IdentityText(const ProgrammerIdentity &identity);
QString MismatchText(const Difference &difference);
// The value in lower-case hex, at least `width` digits: 0x%04x as printf writes it, without the 0x.
QString HexDigits(std::uint32_t value, int width);

struct UserMessage {
    bool error = false; // an error, or a result to take note of
    QString text;
};

// What the user is told of an operation's outcome; nothing for an operation that was turned away,
// declined or abandoned, and for a mismatch, which was told when it was found.
std::optional<UserMessage> OutcomeMessage(const OperationResult &result);
