#include "user_texts.h"

#include <cerrno>

#include <algorithm>

QString HexErrorText(const HexLoadResult &result) {
    return QString::asprintf("Ошибка %d в строке %d!", static_cast<int>(result.code),
                             static_cast<int>(result.line));
}

QString FileErrorText(const FileError &error) {
    switch (error.kind) {
    case FileErrorKind::None:
        break;
    case FileErrorKind::CannotOpen:
        return MsgFileOpenFailed;
    case FileErrorKind::CannotRead:
        return MsgFileReadFailed;
    case FileErrorKind::BadHex:
        return HexErrorText(error.hex);
    case FileErrorKind::Exists:
        return QStringLiteral("Файл с таким именем уже существует.");
    case FileErrorKind::CannotSave:
        return MsgSaveFailed;
    }
    return {};
}

QString PortDescriptionText(const SerialPortDescription &port) {
    QStringList details;
    if (!port.description.isEmpty())
        details << port.description;
    else if (!port.manufacturer.isEmpty())
        details << port.manufacturer;
    if (!port.serialNumber.isEmpty())
        details << QStringLiteral("серийный номер %1").arg(port.serialNumber);
    if (details.isEmpty())
        return port.devicePath;
    return QStringLiteral("%1 (%2)").arg(port.devicePath, details.join(QStringLiteral(", ")));
}

QString ComPortToolTip(const ComPortMapping &mapping) {
    switch (mapping.source) {
    case ComPortMapping::Source::Environment:
        return QStringLiteral("%1, задан в %2")
            .arg(mapping.port ? PortDescriptionText(*mapping.port) : mapping.devicePath,
                 ComPortVariable(mapping.comNumber));
    case ComPortMapping::Source::Present:
        if (mapping.port)
            return PortDescriptionText(*mapping.port);
        break;
    case ComPortMapping::Source::Pinned:
        if (mapping.port)
            return QStringLiteral("%1, закреплён; чтобы сменить устройство, выберите порт заново")
                .arg(PortDescriptionText(*mapping.port));
        break;
    case ComPortMapping::Source::PinnedGone:
        return QStringLiteral(
                   "Закреплённое устройство %1 не найдено. Подключите его или выберите порт заново")
            .arg(mapping.port ? PortDescriptionText(*mapping.port) : mapping.devicePath);
    case ComPortMapping::Source::Absent:
        break;
    }
    return QStringLiteral("Порт не подключён (%1)").arg(mapping.devicePath);
}

namespace {

// The ports present, and for a COM number an example of mapping it to one of them.
QString portsPresentText(const PortFailure &failure) {
    if (failure.portsPresent.isEmpty())
        return QStringLiteral(" Последовательных портов в системе нет.");
    QStringList ports;
    for (const ListedPort &listed : failure.portsPresent) {
        const QString described = PortDescriptionText(listed.port);
        ports << (listed.comNumber > 0 ? QStringLiteral("COM%1 — %2").arg(listed.comNumber).arg(described)
                                       : described);
    }
    QString text = QStringLiteral(" Порты в системе: %1.").arg(ports.join(QStringLiteral("; ")));
    const std::optional<int> comNumber = ComNumberOf(failure.portName);
    const auto other =
        std::find_if(failure.portsPresent.cbegin(), failure.portsPresent.cend(),
                     [&](const ListedPort &listed) { return listed.port.devicePath != failure.devicePath; });
    if (comNumber && other != failure.portsPresent.cend())
        text += QStringLiteral(" Другое устройство для COM%1 задаётся переменной окружения: %2=%3.")
                    .arg(*comNumber)
                    .arg(ComPortVariable(*comNumber), other->port.devicePath);
    return text;
}

// The system's words for what went wrong, in the program's language where the cause is one a
// serial port meets; the system's own (in the session's language) for the rest.
QString systemErrorText(const PortFailure &failure) {
    switch (failure.systemError) {
    case EIO:
        return QStringLiteral("ошибка ввода-вывода");
    case EINVAL:
        return QStringLiteral("устройство не принимает настройки порта");
    case EAGAIN:
        return QStringLiteral("устройство временно недоступно");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("открыто слишком много файлов");
    default:
        return failure.systemText;
    }
}

QString causeText(const PortFailure &failure) {
    switch (failure.cause) {
    case PortFailureCause::NotFound:
        return QStringLiteral("устройство не найдено. Проверьте, что программатор подключён, "
                              "и выберите другой порт.");
    case PortFailureCause::NoPermission:
        return QStringLiteral("нет прав доступа. Добавьте пользователя в группу dialout "
                              "(sudo usermod -aG dialout $USER) и войдите в систему заново.");
    case PortFailureCause::Busy:
        return QStringLiteral("порт занят другой программой. Закройте её и повторите.");
    case PortFailureCause::PinnedDeviceGone:
        return QStringLiteral("закреплённое за %1 устройство %2 не найдено. Подключите его снова "
                              "или выберите порт заново.")
            .arg(failure.portName,
                 failure.pinnedDevice ? PortDescriptionText(*failure.pinnedDevice) : failure.devicePath);
    case PortFailureCause::NotASerialPort:
        return QStringLiteral(
            "это не последовательный порт. Выберите порт, к которому подключён программатор.");
    case PortFailureCause::Other:
        break;
    }
    return systemErrorText(failure) + QStringLiteral(". Проверьте подключение программатора.");
}

} // namespace

QString PortFailureText(const PortFailure &failure) {
    const QString port = failure.portName == failure.devicePath
                             ? failure.devicePath
                             : QStringLiteral("%1 (%2)").arg(failure.portName, failure.devicePath);
    return QStringLiteral("Не удалось открыть порт %1: ").arg(port) + causeText(failure) +
           portsPresentText(failure);
}

QString IdentityText(const ProgrammerIdentity &identity) {
    return QString::asprintf("Ормис-24\n\nВерсия: %01x.%01x\n\nСерийный номер: %02x %02x %02x %02x",
                             identity.versionMajor, identity.versionMinor, identity.serial[0],
                             identity.serial[1], identity.serial[2], identity.serial[3]);
}

QString MismatchText(const Difference &difference) {
    return QString::asprintf("Несовпадение по адресу 0x%04x, ожидалось: 0x%02x, получено: 0x%02x",
                             difference.address, difference.expected, difference.found);
}

std::optional<UserMessage> OutcomeMessage(const OperationResult &result) {
    switch (result.outcome) {
    case OperationOutcome::Done:
        if (result.operation == OperationKind::Identify)
            return UserMessage{false, IdentityText(result.identity)};
        return UserMessage{false, MsgDone};
    case OperationOutcome::NoChip:
        return UserMessage{true, MsgNoChip};
    case OperationOutcome::NoConnection:
        return UserMessage{true, MsgNoConnection};
    case OperationOutcome::WriteFailed:
        return UserMessage{true, MsgWriteFailed};
    case OperationOutcome::WriteProtected:
        return UserMessage{true, MsgWriteProtected};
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
