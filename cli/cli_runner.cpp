#include "cli_runner.h"

#include "image/file_reason.h"
#include "image/intel_hex.h"
#include "link/port_listing.h"
#include "texts/cli_texts.h"
#include "texts/console.h"
#include "texts/user_texts.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <algorithm>
#include <cstdio>

ExitCode ExitCodeOf(OperationOutcome outcome) {
    switch (outcome) {
    case OperationOutcome::Done:
        return ExitDone;
    case OperationOutcome::Mismatch:
        return ExitDiffers;
    case OperationOutcome::FileFailed:
    case OperationOutcome::Declined:
        return ExitFile;
    case OperationOutcome::PortFailed:
        return ExitPort;
    case OperationOutcome::NoConnection:
        return ExitNoConnection;
    case OperationOutcome::NoChip:
        return ExitNoChip;
    case OperationOutcome::WriteFailed:
    case OperationOutcome::WriteProtected:
        return ExitChipRefused;
    case OperationOutcome::Interrupted:
        return ExitInterrupted;
    case OperationOutcome::Refused:
        break;
    }
    return ExitUsage;
}

int StrongerExit(int a, int b) {
    static constexpr int Order[] = {ExitInterrupted, ExitPort,    ExitNoConnection, ExitFile, ExitChipRefused,
                                    ExitNoChip,      ExitDiffers, ExitUsage,        ExitDone};
    const auto rank = [](int code) {
        const auto *at = std::find(std::begin(Order), std::end(Order), code);
        return at - std::begin(Order);
    };
    return rank(a) <= rank(b) ? a : b;
}

namespace {

void printLine(std::FILE *stream, const QString &text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

QString hexOf(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toHex());
}

QString serialOf(const ProgrammerIdentity &identity) {
    return SerialText(identity);
}

// How a COM number came to its device, for --json.
QString sourceName(ComPortMapping::Source source) {
    switch (source) {
    case ComPortMapping::Source::Environment:
        return QStringLiteral("environment");
    case ComPortMapping::Source::Present:
        return QStringLiteral("present");
    case ComPortMapping::Source::Absent:
        return QStringLiteral("absent");
    case ComPortMapping::Source::Pinned:
        return QStringLiteral("pinned");
    case ComPortMapping::Source::PinnedGone:
        return QStringLiteral("pinned-gone");
    }
    return QString();
}

QJsonObject differenceJson(const Difference &difference) {
    return {{"address", static_cast<qint64>(difference.address)},
            {"expected", difference.expected},
            {"found", difference.found}};
}

} // namespace

CliRunner::CliRunner(const CliOptions &options)
    : options_(options), link_(port_),
      panel_(!options.quiet && StandardErrorIsTerminal(), options.fileFormat()), operations_(link_, panel_),
      interruption_(link_.Wake()) {
    port_.SetPortName(options_.port);
    chip_.select(options_.chip);
    panel_.onTemporaryFile = [this](const QString &path) { interruption_.setTemporaryFile(path); };
}

void CliRunner::error(const QString &text) const {
    printLine(stderr, QStringLiteral("ormis24-cli: ") + text);
}

void CliRunner::note(const QString &text) const {
    if (!options_.quiet)
        error(text);
}

void CliRunner::say(const QString &text) const {
    if (!options_.quiet && !options_.json)
        printLine(stdout, text);
}

int CliRunner::run() {
    clock_.start();
    if (options_.verbose)
        QLoggingCategory::setFilterRules(QStringLiteral("ormis24.*.debug=true"));
    json_ = {{"command", options_.commandName}};
    if (options_.command != CliCommand::Chips && options_.command != CliCommand::Ports) {
        json_["port"] = options_.port;
        // Which device the port name stands for, looked up once for the whole run: a COM number is
        // pinned now to the port present it maps to, so that every open of a production run takes
        // that device even when another adapter is plugged in meanwhile, and the log, which
        // repeats it on every line, names the device every chip went to.
        device_ = port_.PinDevice();
        json_["device"] = device_;
        json_["chip"] = QString::fromStdString(ChipName(options_.chip));
    }
    if (!options_.file.isEmpty())
        json_["file"] = options_.file;

    int code = ExitDone;
    switch (options_.command) {
    case CliCommand::Info:
        code = info();
        break;
    case CliCommand::Chips:
        code = chips();
        break;
    case CliCommand::Ports:
        code = ports();
        break;
    case CliCommand::Read:
        code = read();
        break;
    case CliCommand::Write:
        code = options_.repeat ? repeatWrites() : write();
        break;
    case CliCommand::Compare:
        code = compare();
        break;
    case CliCommand::Blank:
        code = blank();
        break;
    case CliCommand::Erase:
        code = erase();
        break;
    }
    if (options_.json) {
        json_["exit"] = code;
        json_["seconds"] = clock_.elapsed() / 1000.0;
        std::fputs(QJsonDocument(json_).toJson(QJsonDocument::Compact).constData(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    return code;
}

int CliRunner::info() {
    if (!openLog())
        return ExitFile;
    const OperationResult result =
        run(OperationKind::Identify, [this] { return operations_.IdentifyProgrammer(); });
    if (result.succeeded()) {
        identity_ = result.identity;
        const ProgrammerIdentity &identity = result.identity;
        json_["version"] = QString::asprintf("%x.%x", identity.versionMajor, identity.versionMinor);
        json_["serial"] = serialOf(identity);
        if (!options_.json)
            printLine(stdout, IdentityText(identity).replace(QLatin1String("\n\n"), QLatin1String("\n")));
    }
    return finish(result);
}

int CliRunner::chips() {
    QJsonArray list;
    if (!options_.json)
        printLine(stdout, CliText::ChipsHeader());
    for (int family = 0; family < static_cast<int>(ChipFamilies.size()); ++family) {
        const ChipFamily &row = ChipFamilies[static_cast<std::size_t>(family)];
        const QString familyName =
            QString::fromUtf8(row.name.data(), static_cast<qsizetype>(row.name.size()));
        for (int size = 0; size < row.sizeCount; ++size) {
            const ChipSize &chip = row.sizes[size];
            const QString name = QString::fromStdString(ChipName({family, size}));
            list.append(QJsonObject{{"chip", name},
                                    {"bytes", static_cast<qint64>(chip.capacity)},
                                    {"page", static_cast<qint64>(chip.pageSize)},
                                    {"family", familyName}});
            if (!options_.json)
                printLine(stdout, QStringLiteral("%1 %2 %3  %4")
                                      .arg(name, -10)
                                      .arg(chip.capacity, 5)
                                      .arg(chip.pageSize, 9)
                                      .arg(familyName));
        }
    }
    json_["chips"] = list;
    return ExitDone;
}

int CliRunner::ports() {
    // One listing of the ports for the whole table: it may take milliseconds a time.
    const QList<SerialPortDescription> present = PresentSerialPorts();
    const EnvironmentLookup environment = ProcessEnvironment();
    QJsonArray mapped;
    if (!options_.json)
        printLine(stdout, CliText::ComPortsHeader());
    // A variable may name a port through a link (/dev/serial/by-id/...): the table names the port
    // present it leads to.
    const LinkResolver links = FileSystemLinks();
    for (int n = 1; n <= 4; ++n) {
        const ComPortMapping mapping = MapComPort(n, present, environment, {}, links);
        QJsonObject entry{{"port", QStringLiteral("COM%1").arg(n)},
                          {"device", mapping.port ? mapping.port->devicePath : mapping.devicePath},
                          {"source", sourceName(mapping.source)}};
        if (mapping.source == ComPortMapping::Source::Environment)
            entry["variable"] = mapping.devicePath;
        mapped.append(entry);
        if (!options_.json)
            printLine(stdout, QStringLiteral("COM%1  %2").arg(n).arg(ComPortToolTip(mapping)));
    }
    QJsonArray listed;
    const QList<ListedPort> ports = ListComPorts(present, environment, {}, links);
    if (!options_.json)
        printLine(stdout, ports.isEmpty() ? CliText::NoPortsPresent() : CliText::PortsPresentHeader());
    for (const ListedPort &entry : ports) {
        const SerialPortDescription &port = entry.port;
        const auto id = [](const std::optional<quint16> &value) {
            return value ? QJsonValue(QString::asprintf("%04x", *value)) : QJsonValue();
        };
        listed.append(
            QJsonObject{{"device", port.devicePath},
                        {"com", entry.comNumber > 0 ? QJsonValue(QStringLiteral("COM%1").arg(entry.comNumber))
                                                    : QJsonValue()},
                        {"description", port.description},
                        {"manufacturer", port.manufacturer},
                        {"serial", port.serialNumber},
                        {"vendor_id", id(port.vendorId)},
                        {"product_id", id(port.productId)},
                        {"usb", port.usb}});
        if (!options_.json)
            printLine(stdout,
                      CliText::PortLine(entry.comNumber, PortDescriptionText(port),
                                        port.vendorId && port.productId
                                            ? QString::asprintf("%04x:%04x", *port.vendorId, *port.productId)
                                            : QString()));
    }
    json_["com"] = mapped;
    json_["present"] = listed;
    return ExitDone;
}

std::optional<int> CliRunner::loadFile() {
    const ChoiceResult choice = LoadDataFile(image_, options_.file, options_.fileFormat());
    if (choice.kind == ChoiceKind::Loaded)
        return std::nullopt;
    OperationResult result(options_.command == CliCommand::Write ? OperationKind::Write
                                                                 : OperationKind::Compare);
    result.outcome = OperationOutcome::FileFailed;
    result.file = choice.error;
    return finish(result);
}

bool CliRunner::openLog() {
    if (options_.logFile.isEmpty())
        return true;
    log_.setFileName(options_.logFile);
    if (log_.open(QIODevice::WriteOnly | QIODevice::Append))
        return true;
    error(CliText::CannotAppendLog(options_.logFile));
    return false;
}

std::optional<int> CliRunner::identifyForLog() {
    if (options_.logFile.isEmpty())
        return std::nullopt;
    if (!openLog())
        return ExitFile;
    const OperationResult result =
        run(OperationKind::Identify, [this] { return operations_.IdentifyProgrammer(); });
    if (result.succeeded()) {
        identity_ = result.identity;
        return std::nullopt;
    }
    return finish(result);
}

int CliRunner::read() {
    if (const std::optional<int> code = identifyForLog())
        return *code;
    const QString file = options_.toStandardOutput() ? QString() : options_.file;
    OperationResult result = run(OperationKind::Read, [&] {
        return operations_.ReadChip(chip_, image_, file, ExistingFile::Replace,
                                    options_.twice ? ReadPasses::Twice : ReadPasses::Once);
    });
    if (result.succeeded()) {
        warnIfRepeating();
        if (options_.toStandardOutput() && !writeStandardOutput()) {
            error(CliText::CannotWriteOutput());
            result.outcome = OperationOutcome::FileFailed;
            result.file = {FileErrorKind::CannotSave};
            return finish(result, /*told=*/true);
        }
        if (!options_.toStandardOutput())
            say(MsgDone());
    }
    return finish(result);
}

bool CliRunner::writeStandardOutput() {
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return false;
    if (options_.fileFormat() == FileFormat::IntelHex)
        return WriteHexFile(out, image_.Image, chip_.Capacity);
    const auto *bytes = reinterpret_cast<const char *>(image_.Image.data());
    return out.write(bytes, chip_.Capacity) == static_cast<qint64>(chip_.Capacity) && out.flush();
}

OperationResult CliRunner::writeOnce() {
    const OperationResult written =
        run(OperationKind::Write, [this] { return operations_.WriteChip(chip_, image_); });
    if (!written.succeeded() || !options_.verify)
        return written;
    OperationResult verified =
        run(OperationKind::Compare, [this] { return operations_.CompareChip(chip_, image_); });
    verified.operation = OperationKind::Write;
    return verified;
}

int CliRunner::write() {
    if (const std::optional<int> code = loadFile())
        return *code;
    warnIfLongerThanChip();
    if (const std::optional<int> code = identifyForLog())
        return *code;
    const OperationResult result = writeOnce();
    if (result.succeeded())
        say(MsgDone());
    return finish(result);
}

int CliRunner::compare() {
    if (const std::optional<int> code = loadFile())
        return *code;
    warnIfLongerThanChip();
    if (const std::optional<int> code = identifyForLog())
        return *code;
    const CompareScope scope = options_.all ? CompareScope::Everything : CompareScope::FirstDifference;
    const OperationResult result =
        run(OperationKind::Compare, [&] { return operations_.CompareChip(chip_, image_, scope); });
    if (options_.all && result.outcome == OperationOutcome::Mismatch) {
        // A chip and a file of different builds may differ in thousands of bytes: the listing
        // stops at the first ones, the count tells how many there are in all.
        constexpr std::size_t MaxListedDifferences = 20;
        QJsonArray listed;
        for (std::size_t i = 0; i < std::min(result.differences.size(), MaxListedDifferences); ++i) {
            say(CliText::DifferenceLine(result.differences[i]));
            listed.append(differenceJson(result.differences[i]));
        }
        say(CliText::DifferenceCount(result.differenceCount));
        json_["differences"] = listed;
        json_["difference_count"] = static_cast<qint64>(result.differenceCount);
    }
    if (result.succeeded())
        say(MsgDone());
    return finish(result);
}

int CliRunner::blank() {
    if (const std::optional<int> code = identifyForLog())
        return *code;
    OperationResult result = run(OperationKind::Read, [this] {
        return operations_.ReadChip(chip_, image_, QString(), ExistingFile::Replace);
    });
    if (!result.succeeded())
        return finish(result);
    const BlankCheck check = CheckBlank(image_.Image.data(), chip_.Capacity);
    if (check.blank()) {
        say(MsgDone());
        return finish(result);
    }
    // The chip read is compared with an erased one: a difference, told with how many bytes differ.
    result.operation = OperationKind::Compare;
    result.outcome = OperationOutcome::Mismatch;
    result.difference = check.first;
    result.differenceCount = check.count;
    error(CliText::NotBlank(check.first, check.count));
    json_["difference_count"] = static_cast<qint64>(check.count);
    return finish(result, /*told=*/true);
}

int CliRunner::erase() {
    if (const std::optional<int> code = identifyForLog())
        return *code;
    // Erasing is writing 0xFF into every byte of the chip, and reading it back as a write does.
    image_.PrepareForLoad();
    image_.ImageLength = chip_.Capacity;
    image_.MarkLoaded();
    const OperationResult result = writeOnce();
    if (result.succeeded())
        say(MsgDone());
    return finish(result);
}

OperationResult CliRunner::waitForSocket(OperationOutcome wanted) {
    // At most three probes a second, idle in between.
    constexpr int ProbeIntervalMs = 334;
    for (;;) {
        if (interruption_.requested()) {
            OperationResult interrupted(OperationKind::Probe);
            interrupted.outcome = OperationOutcome::Interrupted;
            return interrupted;
        }
        QElapsedTimer probe;
        probe.start();
        const OperationResult result =
            run(OperationKind::Probe, [this] { return operations_.ProbeChip(chip_); });
        const bool socketAnswered =
            result.outcome == OperationOutcome::Done || result.outcome == OperationOutcome::NoChip;
        if (result.outcome == wanted || !socketAnswered)
            return result;
        interruption_.pause(static_cast<int>(std::max<qint64>(0, ProbeIntervalMs - probe.elapsed())));
    }
}

int CliRunner::repeatWrites() {
    if (const std::optional<int> code = loadFile())
        return *code;
    warnIfLongerThanChip();
    if (const std::optional<int> code = identifyForLog())
        return *code;
    int passed = 0;
    int failed = 0;
    int lastFailure = ExitDone;
    QJsonArray chips;
    for (int number = 1;; ++number) {
        const OperationResult result = writeOnce();
        const int code = exitCodeOf(result);
        if (code == ExitDone) {
            ++passed;
            say(CliText::ChipPassed(number));
        } else {
            ++failed;
            lastFailure = code;
            error(CliText::ChipFailed(number, failureText(result)));
        }
        const QByteArray covered = coveredBytes(result.bytes);
        appendLog(result, covered);
        chips.append(QJsonObject{{"chip", number},
                                 {"result", QString::fromLatin1(OutcomeName(result.outcome).data())},
                                 {"exit", code}});
        // The programmer itself is gone, or the operator asked to stop: no next chip.
        if (interruption_.requested() || code == ExitPort || code == ExitNoConnection)
            break;
        note(CliText::WaitingForRemoval());
        OperationResult socket = waitForSocket(OperationOutcome::NoChip);
        if (socket.outcome == OperationOutcome::NoChip) {
            note(CliText::WaitingForInsertion());
            socket = waitForSocket(OperationOutcome::Done);
        }
        if (socket.outcome == OperationOutcome::Interrupted)
            break;
        if (!socket.succeeded()) {
            lastFailure = exitCodeOf(socket);
            error(failureText(socket));
            break;
        }
    }
    if (!options_.json)
        printLine(options_.quiet ? stderr : stdout, CliText::RunSummary(passed, failed));
    json_["chips"] = chips;
    json_["passed"] = passed;
    json_["failed"] = failed;
    json_["sha256"] = hexOf(QCryptographicHash::hash(
        coveredBytes(std::min(image_.ImageLength, chip_.Capacity)), QCryptographicHash::Sha256));
    return lastFailure;
}

template <typename Operation> OperationResult CliRunner::run(OperationKind kind, Operation operation) {
    panel_.begin(kind);
    OperationResult result = operation();
    panel_.end();
    return result;
}

int CliRunner::exitCodeOf(const OperationResult &result) const {
    return ExitCodeOf(result.outcome);
}

QString CliRunner::failureText(const OperationResult &result) const {
    return FailureText(result, options_.file, openedPortText());
}

QString CliRunner::openedPortText() const {
    return OpenedPortText(options_.port, port_.OpenedDevicePath());
}

QString SerialText(const ProgrammerIdentity &identity) {
    return hexOf(QByteArray(reinterpret_cast<const char *>(identity.serial.data()), 4)).toUpper();
}

QString FailureText(const OperationResult &result, const QString &file, const QString &openedPort) {
    const OperationOutcome outcome = result.outcome;
    if (outcome == OperationOutcome::Interrupted)
        return CliText::Interrupted();
    if (outcome == OperationOutcome::Mismatch) {
        switch (result.operation) {
        case OperationKind::Read:
            return CliText::ReadsDiffer(result.difference);
        case OperationKind::Write:
            return CliText::VerifyFailed(MismatchText(result.difference));
        default:
            return MismatchText(result.difference);
        }
    }
    const std::optional<UserMessage> message = OutcomeMessage(result);
    if (!message)
        return QString::fromLatin1(OutcomeName(outcome).data());
    if (outcome == OperationOutcome::FileFailed) {
        // The window's words, and after them what the window leaves to the person's eyes.
        QString detail;
        if (result.file.kind == FileErrorKind::BadHex)
            detail = CliText::HexErrorMeaning(result.file.hex.code);
        else if (result.file.kind == FileErrorKind::CannotOpen)
            detail = CliText::OpenFailureReason(OpenFailureOf(
                file, result.operation == OperationKind::Read ? FileAccess::Write : FileAccess::Read));
        return detail.isEmpty() ? QStringLiteral("%1: %2").arg(file, message->text)
                                : QStringLiteral("%1: %2 (%3)").arg(file, message->text, detail);
    }
    // "COM1" may not be the device the user thinks of: say which one was opened.
    if (outcome == OperationOutcome::NoConnection)
        return message->text + QLatin1Char(' ') + CliText::NoAnswerOn(openedPort);
    return message->text;
}

QString OpenedPortText(const QString &named, const QString &opened) {
    const QString device = QFileInfo(opened).canonicalFilePath();
    QStringList path;
    if (opened != named)
        path << opened;
    if (!device.isEmpty() && device != opened)
        path << device;
    return path.isEmpty() ? named : QStringLiteral("%1 (%2)").arg(named, path.join(QStringLiteral(" → ")));
}

int CliRunner::finish(const OperationResult &result, bool told) {
    const int code = exitCodeOf(result);
    if (code != ExitDone && !told)
        error(failureText(result));
    json_["result"] = QString::fromLatin1(OutcomeName(result.outcome).data());
    if (result.outcome == OperationOutcome::Mismatch)
        json_["difference"] = differenceJson(result.difference);
    const bool covers = result.operation != OperationKind::Identify &&
                        result.operation != OperationKind::Probe &&
                        result.outcome != OperationOutcome::FileFailed;
    QByteArray covered;
    if (covers && (result.operation != OperationKind::Read || result.succeeded())) {
        covered = coveredBytes(result.bytes);
        json_["bytes"] = static_cast<qint64>(result.bytes);
        json_["sha256"] = hexOf(QCryptographicHash::hash(covered, QCryptographicHash::Sha256));
    }
    appendLog(result, covered);
    return code;
}

QByteArray CliRunner::coveredBytes(std::uint32_t count) const {
    return QByteArray(reinterpret_cast<const char *>(image_.Image.data()), static_cast<qsizetype>(count));
}

void CliRunner::appendLog(const OperationResult &result, const QByteArray &covered) {
    if (!log_.isOpen())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    const QStringList fields{
        now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate),
        options_.commandName,
        identity_ ? serialOf(*identity_) : QStringLiteral("-"),
        QStringLiteral("%1 (%2)").arg(options_.port, device_),
        QString::fromStdString(ChipName(options_.chip)),
        options_.file.isEmpty() ? QStringLiteral("-") : options_.file,
        covered.isNull() ? QStringLiteral("-")
                         : hexOf(QCryptographicHash::hash(covered, QCryptographicHash::Sha256)),
        QString::fromLatin1(OutcomeName(result.outcome).data()),
    };
    // One write a line, so that several programs on several ports may share one log.
    const QByteArray line = fields.join(QLatin1Char('\t')).toUtf8() + '\n';
    if (log_.write(line) != line.size() || !log_.flush())
        error(CliText::CannotAppendLog(options_.logFile));
}

void CliRunner::warnIfRepeating() {
    if (const std::optional<WrapSuspicion> wrap = SuspectWrap(image_.Image.data(), options_.chip))
        note(CliText::Repeats(wrap->size,
                              wrap->chip ? QString::fromStdString(ChipName(*wrap->chip)) : QString()));
}

void CliRunner::warnIfLongerThanChip() {
    if (image_.ImageLength > chip_.Capacity)
        note(CliText::FileLongerThanChip(image_.ImageLength, chip_.Capacity));
}
