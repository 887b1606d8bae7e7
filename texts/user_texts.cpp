#include "user_texts.h"

#include <QCoreApplication>

#include <cerrno>

#include <algorithm>

namespace {
// The context the catalogues file these texts under.
struct UserTexts {
    // Gives the struct a static tr() without making it a QObject. The name in brackets is the
    // context used for the lookup, so changing it without the catalogues would leave their entries
    // unmatched and the texts in Russian.
    Q_DECLARE_TR_FUNCTIONS(UserTexts)
};
} // namespace

QString HexErrorText(const HexLoadResult &result) {
    // The arguments can go in one after the other because a number put in for %1 cannot itself
    // contain a marker such as %2.
    return UserTexts::tr("Ошибка %1 в строке %2!").arg(static_cast<int>(result.code)).arg(result.line);
}

QString SrecErrorMeaning(SrecResult code) {
    switch (code) {
    case SrecResult::MissingS:
        return UserTexts::tr("строка не начинается с буквы S");
    case SrecResult::BadDigit:
        return UserTexts::tr("в записи не шестнадцатеричная цифра");
    case SrecResult::BadChecksum:
        return UserTexts::tr("неверная контрольная сумма записи");
    case SrecResult::UnsupportedType:
        return UserTexts::tr("неизвестный тип записи: бывают S0–S3 и S5–S9");
    case SrecResult::MissingEndRecord:
        return UserTexts::tr("нет записи конца S7, S8 или S9");
    case SrecResult::BadLength:
        return UserTexts::tr("длина записи не совпадает с числом байтов в строке");
    case SrecResult::PastImage:
        return UserTexts::tr("данные по адресу больше FFFF, за пределами 64 КиБ");
    case SrecResult::Contradiction:
        return UserTexts::tr("байт уже задан другой записью с другим значением");
    case SrecResult::WrongRecordCount:
        return UserTexts::tr("число записей в S5 или S6 не совпадает с числом записей данных");
    case SrecResult::Accepted:
    case SrecResult::EndRecord:
        break;
    }
    return {};
}

QString SrecErrorText(const SrecLoadResult &result) {
    return UserTexts::tr("Ошибка %1 в строке %2 (S-record): %3.")
        .arg(static_cast<int>(result.code))
        .arg(result.line)
        .arg(SrecErrorMeaning(result.code));
}

QString GivenFileOpenFailedText(const QString &path, const QString &reason) {
    if (reason.isEmpty())
        return UserTexts::tr("Не могу открыть файл %1.").arg(path);
    return UserTexts::tr("Не могу открыть файл %1: %2.").arg(path, reason);
}

QString FileErrorText(const FileError &error) {
    switch (error.kind) {
    case FileErrorKind::None:
        break;
    case FileErrorKind::CannotOpen:
        return MsgFileOpenFailed();
    case FileErrorKind::CannotRead:
        return MsgFileReadFailed();
    case FileErrorKind::BadHex:
        return HexErrorText(error.hex);
    case FileErrorKind::BadSrec:
        return SrecErrorText(error.srec);
    case FileErrorKind::TooLarge:
        return UserTexts::tr("Файл больше 64 КиБ: он не поместится целиком.");
    case FileErrorKind::Exists:
        return UserTexts::tr("Файл с таким именем уже существует.");
    case FileErrorKind::CannotSave:
        return MsgSaveFailed();
    }
    return {};
}

QString PortDescriptionText(const SerialPortDescription &port) {
    QStringList details;
    // The manufacturer is used only when there is no description, so the two never appear
    // together.
    if (!port.description.isEmpty())
        details << port.description;
    else if (!port.manufacturer.isEmpty())
        details << port.manufacturer;
    if (!port.serialNumber.isEmpty())
        details << UserTexts::tr("серийный номер %1").arg(port.serialNumber);
    if (details.isEmpty())
        return port.devicePath;
    // Both strings go in with one arg() call, so a percent sign followed by a digit in a device's
    // own description is not taken for a marker.
    return QStringLiteral("%1 (%2)").arg(port.devicePath, details.join(QStringLiteral(", ")));
}

// Sources that leave the switch share the last text, "not connected" with the path: Absent, and
// also Present or Pinned when the mapping carries no port.
QString ComPortToolTip(const ComPortMapping &mapping) {
    switch (mapping.source) {
    case ComPortMapping::Source::Environment:
        return UserTexts::tr("%1, задан в %2")
            .arg(mapping.port ? PortDescriptionText(*mapping.port) : mapping.devicePath,
                 ComPortVariable(mapping.comNumber));
    case ComPortMapping::Source::Present:
        if (mapping.port)
            return PortDescriptionText(*mapping.port);
        break;
    case ComPortMapping::Source::Pinned:
        if (mapping.port)
            return UserTexts::tr("%1, закреплён; чтобы сменить устройство, выберите порт заново")
                .arg(PortDescriptionText(*mapping.port));
        break;
    case ComPortMapping::Source::PinnedGone:
        return UserTexts::tr("Закреплённое устройство %1 не найдено. Подключите его или выберите порт заново")
            .arg(mapping.port ? PortDescriptionText(*mapping.port) : mapping.devicePath);
    case ComPortMapping::Source::Absent:
        break;
    }
    return UserTexts::tr("Порт не подключён (%1)").arg(mapping.devicePath);
}

namespace {

// The ports present, and for a COM number an example of mapping it to one of them.
QString portsPresentText(const PortFailure &failure) {
    // Both results begin with a space because PortFailureText appends them directly to the
    // sentence with the cause.
    if (failure.portsPresent.isEmpty())
        return UserTexts::tr(" Последовательных портов в системе нет.");
    QStringList ports;
    for (const ListedPort &listed : failure.portsPresent) {
        const QString described = PortDescriptionText(listed.port);
        // A number of zero or less means the port is listed without a COM name. With 3 the entry
        // reads "COM3 — /dev/ttyUSB0 (…)", otherwise only the description.
        ports << (listed.comNumber > 0 ? QStringLiteral("COM%1 — %2").arg(listed.comNumber).arg(described)
                                       : described);
    }
    QString text = UserTexts::tr(" Порты в системе: %1.").arg(ports.join(QStringLiteral("; ")));
    const std::optional<int> comNumber = ComNumberOf(failure.portName);
    // The example must name a device other than the one that failed, since mapping to the same
    // path again would change nothing.
    const auto other =
        std::find_if(failure.portsPresent.cbegin(), failure.portsPresent.cend(),
                     [&](const ListedPort &listed) { return listed.port.devicePath != failure.devicePath; });
    // The first arg() fills %1 with the number; the second call then fills the two markers left,
    // %2 with the variable's name and %3 with the path.
    if (comNumber && other != failure.portsPresent.cend())
        text += UserTexts::tr(" Другое устройство для COM%1 задаётся переменной окружения: %2=%3.")
                    .arg(*comNumber)
                    .arg(ComPortVariable(*comNumber), other->port.devicePath);
    return text;
}

// The system's words for what went wrong, in the program's language where the cause is one a
// serial port meets; the system's own (in the session's language) for the rest.
QString systemErrorText(const PortFailure &failure) {
    switch (failure.systemError) {
    case EIO:
        return UserTexts::tr("ошибка ввода-вывода");
    case EINVAL:
        return UserTexts::tr("устройство не принимает настройки порта");
    case EAGAIN:
        return UserTexts::tr("устройство временно недоступно");
    // The limit on open files of the process and that of the whole system get the same words.
    case EMFILE:
    case ENFILE:
        return UserTexts::tr("открыто слишком много файлов");
    default:
        return failure.systemText;
    }
}

// The texts start in lower case because they continue the line "could not open port X: ". Only
// Other goes on to the system error.
QString causeText(const PortFailure &failure) {
    switch (failure.cause) {
    case PortFailureCause::NotFound:
        return UserTexts::tr("устройство не найдено. Проверьте, что программатор подключён, "
                             "и выберите другой порт.");
    case PortFailureCause::NoPermission:
        return UserTexts::tr("нет прав доступа. Добавьте пользователя в группу dialout "
                             "(sudo usermod -aG dialout $USER) и войдите в систему заново.");
    case PortFailureCause::Busy:
        return UserTexts::tr("порт занят другой программой. Закройте её и повторите.");
    case PortFailureCause::PinnedDeviceGone:
        return UserTexts::tr("закреплённое за %1 устройство %2 не найдено. Подключите его снова "
                             "или выберите порт заново.")
            .arg(failure.portName,
                 failure.pinnedDevice ? PortDescriptionText(*failure.pinnedDevice) : failure.devicePath);
    case PortFailureCause::NotASerialPort:
        return UserTexts::tr(
            "это не последовательный порт. Выберите порт, к которому подключён программатор.");
    case PortFailureCause::Other:
        break;
    }
    // The leading full stop closes the system's words, so the texts in systemErrorText must not
    // end with one.
    return systemErrorText(failure) + UserTexts::tr(". Проверьте подключение программатора.");
}

} // namespace

QString PortFailureText(const PortFailure &failure) {
    // A port chosen by its path has the same name and path, which is then printed once; otherwise
    // the result is like "COM3 (/dev/ttyUSB0)".
    const QString port = failure.portName == failure.devicePath
                             ? failure.devicePath
                             : QStringLiteral("%1 (%2)").arg(failure.portName, failure.devicePath);
    return UserTexts::tr("Не удалось открыть порт %1: ").arg(port) + causeText(failure) +
           portsPresentText(failure);
}

QString IdentityText(const ProgrammerIdentity &identity) {
    // The four bytes keep their order, two digits each: 0x0A, 0x1B, 0x02, 0xFF become "0a 1b 02
    // ff".
    const QString serial = QStringList{HexDigits(identity.serial[0], 2), HexDigits(identity.serial[1], 2),
                                       HexDigits(identity.serial[2], 2), HexDigits(identity.serial[3], 2)}
                               .join(QLatin1Char(' '));
    // The version parts are shown in hex, not decimal: a major of 0x0A prints as "a", and 0x12 as
    // "12".
    return UserTexts::tr("Ормис-24\n\nВерсия: %1.%2\n\nСерийный номер: %3")
        .arg(HexDigits(identity.versionMajor, 1), HexDigits(identity.versionMinor, 1), serial);
}

QString MismatchText(const Difference &difference) {
    return UserTexts::tr("Несовпадение по адресу 0x%1, ожидалось: 0x%2, получено: 0x%3")
        .arg(HexDigits(difference.address, 4), HexDigits(difference.expected, 2),
             HexDigits(difference.found, 2));
}

std::optional<UserMessage> OutcomeMessage(const OperationResult &result) {
    switch (result.outcome) {
    case OperationOutcome::Done:
        // A successful Identify has something to show, so the identity takes the place of the
        // plain OK.
        if (result.operation == OperationKind::Identify)
            return UserMessage{false, IdentityText(result.identity)};
        return UserMessage{false, MsgDone()};
    case OperationOutcome::NoChip:
        return UserMessage{true, MsgNoChip()};
    case OperationOutcome::NoConnection:
        return UserMessage{true, MsgNoConnection()};
    case OperationOutcome::WriteFailed:
        return UserMessage{true, MsgWriteFailed()};
    case OperationOutcome::WriteProtected:
        return UserMessage{true, MsgWriteProtected()};
    case OperationOutcome::PortFailed:
        return UserMessage{true, PortFailureText(result.port)};
    case OperationOutcome::FileFailed:
        return UserMessage{true, FileErrorText(result.file)};
    case OperationOutcome::Mismatch:
    case OperationOutcome::Refused:
    case OperationOutcome::Declined:
    case OperationOutcome::Interrupted:
        break;
    }
    return std::nullopt;
}

QString MsgFileOpenFailed() {
    // Looked up at each call instead of being held in a constant, so the text follows the
    // translators installed at that moment.
    return UserTexts::tr("Не могу открыть файл!");
}

QString MsgFileExists() {
    return UserTexts::tr("Файл с таким именем уже существует. Перезаписать?");
}

QString MsgNoConnection() {
    return UserTexts::tr("Нет связи с программатором. Проверьте интерфейсный кабель и питание.");
}

QString MsgNoChip() {
    return UserTexts::tr("Панель пуста, либо тип микросхемы не соответствует выбранному.");
}

QString MsgFileReadFailed() {
    return UserTexts::tr("Не могу прочитать файл! Выберите его снова.");
}

QString MsgSaveFailed() {
    return UserTexts::tr("Не удалось записать файл. Прежнее содержимое файла "
                         "сохранено. Проверьте место на диске и повторите чтение.");
}

QString MsgWriteFailed() {
    return UserTexts::tr("Ошибка записи!");
}

QString MsgWriteProtected() {
    return UserTexts::tr("Микросхема защищена от записи!");
}

QString MsgDone() {
    // Bypasses tr(), so it reads the same in both languages and needs no catalogue entry.
    return QStringLiteral("OK!");
}

QString MsgUnsavedEdits() {
    return UserTexts::tr("Данные изменены и не сохранены в файл. Сохранить изменения?");
}

QString MainWindowTitle() {
    return UserTexts::tr("Ормис-24");
}

QString MainWindowTitleModified() {
    return UserTexts::tr("Ормис-24 — данные не сохранены");
}

QString ChooseFileHint() {
    return UserTexts::tr("Сначала выберите файл данных кнопкой «Выбрать».");
}

QString NewFileHint() {
    return UserTexts::tr(
        "Выбран новый, пустой файл: прочитайте в него микросхему или выберите файл с данными.");
}

QString OperationRunningHint() {
    return UserTexts::tr("Дождитесь конца операции с микросхемой.");
}

QString DataButtonText() {
    return UserTexts::tr("Данные");
}

QString DataButtonToolTip() {
    // The key is spelled out in the text, so a changed shortcut must be changed here and in the
    // catalogues too.
    return UserTexts::tr("Байты образа: просмотр, правка, различия (F3)");
}

QString HexDigits(std::uint32_t value, int width) {
    // Zeros are added on the left up to the width, but digits are never cut: with width 4, 0x1F
    // gives "001f" and 0x12345 gives "12345". The 32-bit parameter also makes a byte-sized
    // argument reach arg() as a number, not as a character.
    return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0'));
}
