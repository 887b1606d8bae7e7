#include "run_output.h"

#include "exit_status.h"
#include "image/intel_hex.h"
#include "production/text_fields.h"
#include "terminal.h"
#include "texts/cli_texts.h"
#include "texts/production_texts.h"
#include "texts/user_texts.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <algorithm>
#include <cstring>
#include <memory>

namespace {

QString sha256Of(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString outcomeName(const OperationResult &result) {
    return QString::fromLatin1(OutcomeName(result.outcome).data());
}

// A serial number as JSON holds it exactly: a number up to 2^53, its digits in a string beyond.
QJsonValue serialNumberJson(std::uint64_t number) {
    if (number <= (std::uint64_t{1} << 53))
        return static_cast<double>(number);
    return QString::number(number);
}

// The result of a chip whose number could not be recorded: the chip may be good, the file does not
// know it.
const QString NumbersFileFailed = QStringLiteral("numbers-file-failed");

QJsonObject differenceJson(const Difference &difference) {
    return {{"address", static_cast<qint64>(difference.address)},
            {"expected", difference.expected},
            {"found", difference.found}};
}

// To the microsecond: a short run on a fast line takes less than a millisecond, and no run takes no
// time.
double secondsOf(const QElapsedTimer &clock) {
    return static_cast<double>(clock.nsecsElapsed() / 1000) / 1e6;
}

} // namespace

RunOutput::RunOutput(const CliOptions &options, bool bench)
    : options_(options), bench_(bench), terminal_(!options.quiet && StandardErrorIsTerminal()) {
    clock_.start();
    json_ = {{"command", options_.commandName}};
    if (!options_.file.isEmpty())
        json_["file"] = options_.file;
    if (terminal_ && !bench_)
        progressLine_.emplace();
}

void RunOutput::addStation(const QString &port, const QString &device, const HeadlessPanel &panel) {
    Shown shown;
    shown.port = port;
    shown.device = device;
    shown.panel = &panel;
    shown_.push_back(shown);
    if (!bench_) {
        json_["port"] = port;
        json_["device"] = device;
        json_["chip"] = QString::fromStdString(ChipName(options_.chip));
    }
}

ProgressWatcher *RunOutput::progressLine() {
    return progressLine_ ? &*progressLine_ : nullptr;
}

void RunOutput::setImage(const QByteArray &covered) {
    image_ = covered;
    imageSha256_ = sha256Of(covered);
}

void RunOutput::fileFailed(const OperationResult &result) {
    error(FailureText(result, options_.file, QString()));
    if (!bench_)
        json_["result"] = outcomeName(result);
    else if (options_.json)
        printJson({{"command", options_.commandName},
                   {"file", options_.file},
                   {"result", outcomeName(result)},
                   {"exit", ExitCodeOf(result.outcome)}});
}

bool RunOutput::openLog() {
    if (options_.logFile.isEmpty())
        return true;
    log_.setFileName(options_.logFile);
    if (log_.open(QIODevice::WriteOnly | QIODevice::Append))
        return true;
    error(CliText::CannotAppendLog(options_.logFile));
    return false;
}

void RunOutput::handle(const StationEvent &event) {
    switch (event.kind) {
    case StationEvent::Kind::Identified:
        identified(event);
        return;
    case StationEvent::Kind::Removal:
        waiting(event, CliText::StationRemoval(), CliText::WaitingForRemoval());
        return;
    case StationEvent::Kind::Insertion:
        waiting(event, CliText::StationInsertion(), CliText::WaitingForInsertion());
        return;
    case StationEvent::Kind::Chip:
        chipDone(event);
        return;
    case StationEvent::Kind::Ended:
        ended(event);
        return;
    }
}

void RunOutput::identified(const StationEvent &event) {
    Shown &shown = shown_.at(event.station);
    const ProgrammerIdentity &identity = event.result->identity;
    shown.serial = SerialText(identity).toLower();
    shown.version = QString::asprintf("%x.%x", identity.versionMajor, identity.versionMinor);
    if (options_.command != CliCommand::Info)
        return;
    // For info the identity is what the run was for.
    ++shown.passed;
    if (bench_) {
        say(line(event.station, CliText::StationIdentity(shown.version)));
    } else {
        json_["version"] = shown.version;
        json_["serial"] = shown.serial.toUpper();
        if (!options_.json)
            print(stdout, IdentityText(identity).replace(QLatin1String("\n\n"), QLatin1String("\n")));
    }
    record(event, *event.result, outcomeName(*event.result), ExitDone, QByteArray());
}

void RunOutput::waiting(const StationEvent &event, const QString &shown, const QString &said) {
    shown_.at(event.station).waiting = shown;
    // On a terminal a bench's station line shows it.
    if (!bench_ || !terminal_)
        note(line(event.station, said));
}

void RunOutput::chipDone(const StationEvent &event) {
    Shown &shown = shown_.at(event.station);
    OperationResult result = *event.result;
    QByteArray covered = event.covered;
    shown.number = event.number;
    shown.waiting.clear();
    if (event.wrap)
        note(line(event.station,
                  CliText::Repeats(event.wrap->size, event.wrap->chip
                                                         ? QString::fromStdString(ChipName(*event.wrap->chip))
                                                         : QString())));
    if (options_.toStandardOutput() && result.succeeded() && !writeStandardOutput(covered, result.first)) {
        result.outcome = OperationOutcome::FileFailed;
        result.file = {FileErrorKind::CannotSave};
        covered = QByteArray();
    }
    // A chip whose number the file could not take is a file's failure, whatever the chip did.
    const bool unrecorded = event.numbers.has_value();
    const int code = unrecorded ? ExitFile : ExitCodeOf(result.outcome);
    const QString word = unrecorded ? NumbersFileFailed : outcomeName(result);
    shown.code = StrongerExit(shown.code, code);
    if (!bench_ && options_.all && result.outcome == OperationOutcome::Mismatch)
        listDifferences(result);
    if (code == ExitDone) {
        ++shown.passed;
        shown.last = event.serialNumber ? CliText::PassedWithNumber(*event.serialNumber) : MsgDone();
        if (!options_.toStandardOutput())
            say(line(event.station,
                     options_.repeat ? CliText::ChipPassed(event.number, event.serialNumber) : shown.last));
    } else {
        ++shown.failed;
        shown.lastFailure = code;
        shown.last = unrecorded ? ProductionText::UnrecordedChip(numbersFile_, event.serialNumber.value_or(0),
                                                                 event.numbers->problem)
                                : failureText(event, result);
        error(line(event.station,
                   options_.repeat ? CliText::ChipFailed(event.number, shown.last) : shown.last));
    }
    if (options_.production()) {
        ChipRecord chip;
        chip.station = shown.port;
        chip.programmer = shown.serial.toUpper();
        chip.started = event.started;
        chip.ended = event.started.addMSecs(static_cast<qint64>(event.seconds * 1000.0));
        chip.failure = unrecorded ? std::optional(ChipFailure::FileError) : ChipFailureOf(result.outcome);
        chip.serialNumber = event.serialNumber;
        chip.imageSha256 = imageSha256_;
        report_.add(chip);
    }
    if (bench_ || !options_.repeat) {
        record(event, result, word, code, covered);
        return;
    }
    // One programmer's production run: its chips are listed in the object at the end.
    QJsonObject chip{{"chip", event.number}, {"result", word}, {"exit", code}};
    if (event.serialNumber)
        chip["serial_number"] = serialNumberJson(*event.serialNumber);
    chips_.append(chip);
    appendLog(event, word, covered);
}

void RunOutput::ended(const StationEvent &event) {
    Shown &shown = shown_.at(event.station);
    shown.ended = true;
    shown.waiting.clear();
    if (event.numbers) {
        endedOnNumbers(event);
        return;
    }
    // What ended the station outside a chip: the programmer unplugged or silent, Ctrl-C.
    if (!event.result)
        return;
    const OperationResult &result = *event.result;
    const int code = ExitCodeOf(result.outcome);
    shown.code = StrongerExit(shown.code, code);
    shown.lastFailure = code;
    shown.last = failureText(event, result);
    error(line(event.station, shown.last));
    // One programmer's wait for the next chip is no chip of its own: said, not recorded.
    if (!bench_ && result.operation == OperationKind::Probe)
        return;
    record(event, result, outcomeName(result), code, QByteArray());
}

void RunOutput::endedOnNumbers(const StationEvent &event) {
    Shown &shown = shown_.at(event.station);
    const NumbersEnd &numbers = *event.numbers;
    const bool exhausted = numbers.kind == NumbersEnd::Kind::Exhausted;
    // No chip was written: the socket holds one the run did not program, which is no success.
    shown.code = StrongerExit(shown.code, ExitFile);
    shown.lastFailure = ExitFile;
    shown.last = exhausted ? ProductionText::NumbersExhausted(numbers.next, options_.serial->limit())
                           : ProductionText::NumbersFileProblem(numbersFile_, numbers.problem);
    error(line(event.station, shown.last));
    record(event, OperationResult(OperationKind::Write),
           exhausted ? QStringLiteral("numbers-exhausted") : NumbersFileFailed, ExitFile, QByteArray());
}

void RunOutput::listDifferences(const OperationResult &result) {
    // A chip and a file of different builds may differ in thousands of bytes: the listing stops at
    // the first ones, the count tells how many there are in all.
    constexpr std::size_t MaxListedDifferences = 20;
    QJsonArray listed;
    for (std::size_t i = 0; i < std::min(result.differences.size(), MaxListedDifferences); ++i) {
        say(CliText::DifferenceLine(result.differences[i]));
        listed.append(differenceJson(result.differences[i]));
    }
    say(CliText::DifferenceCount(result.differenceCount));
    json_["differences"] = listed;
}

bool RunOutput::writeStandardOutput(const QByteArray &bytes, std::uint32_t first) {
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return false;
    const FileFormat format = options_.fileFormat();
    if (format == FileFormat::PlainBinary)
        return out.write(bytes) == bytes.size() && out.flush();
    // The text formats give the bytes at their own addresses.
    const auto image = std::make_unique<ImageBytes>();
    const std::size_t count = std::min<std::size_t>(bytes.size(), image->size() - first);
    std::memcpy(image->data() + first, bytes.constData(), count);
    const auto length = static_cast<std::uint32_t>(count);
    return format == FileFormat::IntelHex ? WriteHexRange(out, *image, first, length)
                                          : WriteSrecFile(out, *image, first, length);
}

void RunOutput::record(const StationEvent &event, const OperationResult &result, const QString &word,
                       int code, const QByteArray &covered) {
    // One programmer's result goes into its object, a bench's into an object of its own.
    QJsonObject chip;
    QJsonObject &fields = bench_ ? chip : json_;
    fields["result"] = word;
    if (event.serialNumber)
        fields["serial_number"] = serialNumberJson(*event.serialNumber);
    if (result.outcome == OperationOutcome::Mismatch) {
        fields["difference"] = differenceJson(result.difference);
        if (event.blank || options_.all)
            fields["difference_count"] = static_cast<qint64>(result.differenceCount);
    }
    if (!covered.isNull()) {
        if (range_)
            fields["first"] = static_cast<qint64>(result.first);
        fields["bytes"] = static_cast<qint64>(result.bytes);
        fields["sha256"] = sha256Of(covered);
    }
    if (bench_ && options_.json) {
        const Shown &shown = shown_.at(event.station);
        chip["command"] = options_.commandName;
        chip["station"] = shown.port;
        chip["device"] = shown.device;
        chip["chip"] = QString::fromStdString(ChipName(options_.chip));
        chip["exit"] = code;
        chip["seconds"] = secondsOf(clock_);
        if (!shown.serial.isEmpty())
            chip["serial"] = shown.serial.toUpper();
        if (event.kind == StationEvent::Kind::Identified)
            chip["version"] = shown.version;
        if (event.number > 0)
            chip["number"] = event.number;
        if (!event.file.isEmpty())
            chip["file"] = event.file;
        printJson(chip);
    }
    appendLog(event, word, covered);
}

void RunOutput::appendLog(const StationEvent &event, const QString &word, const QByteArray &covered) {
    if (!log_.isOpen())
        return;
    const Shown &shown = shown_.at(event.station);
    // One programmer's lines name the file the command named, whatever ended the run.
    const QString file = bench_ ? event.file : options_.file;
    const QDateTime now = QDateTime::currentDateTime();
    // Every field is made one: a tab or a line break in a file's or a device's name would split the
    // line, and the log is read back line by line, field by field.
    QList<QByteArray> fields{
        TimeText(now),
        FieldText(options_.commandName),
        FieldText(shown.serial.toUpper()),
        FieldText(QStringLiteral("%1 (%2)").arg(shown.port, shown.device)),
        FieldText(QString::fromStdString(ChipName(options_.chip))),
        FieldText(file),
        covered.isNull() ? QByteArrayLiteral("-") : sha256Of(covered).toLatin1(),
        FieldText(word),
    };
    if (range_)
        fields << "range=0x" + HexDigits(range_->start, 4).toLatin1() + ":0x" +
                      HexDigits(range_->end() - 1, 4).toLatin1();
    // A chip of a write tells its number, the image before the number went in, and its time.
    if (event.kind == StationEvent::Kind::Chip && options_.command == CliCommand::Write) {
        if (event.serialNumber)
            fields << "serial-number=" + QByteArray::number(*event.serialNumber);
        if (options_.serial)
            fields << "image=" + imageSha256_.toLatin1();
        fields << "seconds=" + QByteArray::number(event.seconds, 'f', 3);
    }
    appendLogLine(fields.join('\t') + '\n');
}

void RunOutput::appendLogLine(const QByteArray &line) {
    // This thread is the log's one writer, and each line goes in one write to a file opened for
    // appending: whole lines, whatever other programs append to the same log.
    if (log_.write(line) != line.size() || !log_.flush())
        error(CliText::CannotAppendLog(options_.logFile));
}

int RunOutput::finish(std::optional<int> code) {
    eraseDrawn();
    // A production run that reached its stations ends with its report, in place of the summaries.
    const bool reported = options_.production() && !code;
    if (bench_) {
        if (code)
            return *code;
        int strongest = ExitDone;
        for (std::size_t i = 0; i < shown_.size(); ++i) {
            strongest = StrongerExit(strongest, shown_[i].code);
            if (!options_.json && !reported)
                PrintLine(
                    options_.quiet ? stderr : stdout,
                    CliText::StationSummary(name(i), shown_[i].passed, shown_[i].failed, shown_[i].code));
        }
        if (reported) {
            QJsonObject object{{"command", options_.commandName}};
            report(object);
            if (options_.json) {
                object["exit"] = strongest;
                object["seconds"] = secondsOf(clock_);
                printJson(object);
            }
        }
        return strongest;
    }
    // One programmer exits with its last failure: in a production run, the chip that failed last.
    if (!code)
        code = shown_.empty() ? ExitDone : shown_.front().lastFailure;
    const Shown *station = shown_.empty() ? nullptr : &shown_.front();
    if (options_.repeat && station && station->passed + station->failed > 0) {
        json_["chips"] = chips_;
        json_["passed"] = station->passed;
        json_["failed"] = station->failed;
        json_["sha256"] = sha256Of(image_);
    }
    if (reported)
        report(json_);
    if (options_.json) {
        json_["exit"] = *code;
        json_["seconds"] = secondsOf(clock_);
        printJson(json_);
    }
    return *code;
}

void RunOutput::report(QJsonObject &object) {
    if (options_.json) {
        const QJsonObject figures = QJsonDocument::fromJson(ReportJson(report_)).object();
        for (auto field = figures.begin(); field != figures.end(); ++field)
            object[field.key()] = field.value();
    } else {
        print(options_.quiet ? stderr : stdout, ProductionText::Report(report_));
    }
    if (log_.isOpen())
        appendLogLine(ReportLogLine(report_, QDateTime::currentDateTime()));
}

QString RunOutput::name(std::size_t station) const {
    return CliText::StationName(shown_.at(station).port, shown_.at(station).serial);
}

QString RunOutput::line(std::size_t station, const QString &text) const {
    return bench_ ? CliText::StationSaid(name(station), text) : text;
}

QString RunOutput::failureText(const StationEvent &event, const OperationResult &result) const {
    if (event.blank && !event.blank->blank())
        return CliText::NotBlank(event.blank->first, event.blank->count);
    if (options_.toStandardOutput() && result.outcome == OperationOutcome::FileFailed)
        return CliText::CannotWriteOutput();
    QString text = FailureText(result, event.file.isEmpty() ? options_.file : event.file, event.openedPort);
    // One programmer lists the differences on standard output; a bench's line counts them.
    if (bench_ && options_.all && result.outcome == OperationOutcome::Mismatch)
        text += QLatin1Char(' ') + CliText::DifferenceCount(result.differenceCount);
    return text;
}

void RunOutput::error(const QString &text) {
    print(stderr, QStringLiteral("ormis24-cli: ") + text);
}

void RunOutput::note(const QString &text) {
    if (!options_.quiet)
        error(text);
}

void RunOutput::say(const QString &text) {
    if (!options_.quiet && !options_.json)
        print(stdout, text);
}

void RunOutput::print(std::FILE *stream, const QString &text) {
    eraseDrawn();
    PrintLine(stream, text);
}

void RunOutput::printBytes(const QByteArray &bytes) {
    eraseDrawn();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void RunOutput::printJson(const QJsonObject &object) {
    // A JSON text is UTF-8 whatever the locale.
    eraseDrawn();
    std::fputs(QJsonDocument(object).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void RunOutput::draw() {
    if (!bench_ || !terminal_ || shown_.empty())
        return;
    const int columns = TerminalColumns();
    QByteArray block;
    if (drawnLines_ > 0)
        block += "\033[" + QByteArray::number(drawnLines_) + 'A';
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        const Shown &shown = shown_[i];
        const HeadlessPanel::Progress progress = shown.panel->progress();
        QString activity;
        if (shown.ended)
            activity = CliText::StationEnded();
        else if (progress.running && progress.maximum > 0)
            activity = CliText::StationProgress(
                progress.operation, static_cast<int>(qint64(progress.position) * 100 / progress.maximum));
        else if (!shown.waiting.isEmpty())
            activity = shown.waiting;
        else if (shown.serial.isEmpty())
            activity = CliText::StationIdentifying();
        // The chip under way has the number after the last one done.
        const bool working = !shown.ended && !shown.serial.isEmpty() && shown.waiting.isEmpty();
        const int number = working ? shown.passed + shown.failed + 1 : shown.number;
        QString text = CliText::StationStatus(name(i), number, activity, shown.last);
        if (text.size() >= columns)
            text.truncate(columns - 1);
        block += '\r' + text.toLocal8Bit() + "\033[K\n";
    }
    std::fputs(block.constData(), stderr);
    std::fflush(stderr);
    drawnLines_ = static_cast<int>(shown_.size());
}

void RunOutput::eraseDrawn() {
    if (drawnLines_ == 0)
        return;
    std::fprintf(stderr, "\033[%dA\r\033[J", drawnLines_);
    std::fflush(stderr);
    drawnLines_ = 0;
}
