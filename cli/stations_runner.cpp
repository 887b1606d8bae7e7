/*
 * Loads and checks what the stations share, starts one station per port, then turns their events
 * into output, log lines and one exit code. Events reach `run()` through `post()`, a queue guarded
 * by `mutex_`; `run()` empties it in batches and passes each event to `handle()`, which updates
 * that station's entry in `shown_` before anything is written from it. Text goes out through
 * `print()`, which first removes the status lines that `draw()` put on standard error; the loop
 * draws them again after the batch. Only the queue needs the lock, since `shown_`, the log and the
 * drawing state are touched on the thread of `run()` alone.
 */
#include "stations_runner.h"

#include "cli_runner.h"
#include "interruption.h"
#include "link/port_listing.h"
#include "texts/cli_texts.h"
#include "texts/console.h"
#include "texts/user_texts.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <chrono>
#include <cstdio>

namespace {

// The stations' lines are redrawn this often while they work, as the progress line of one is.
constexpr auto RedrawInterval = std::chrono::milliseconds(100);

void printLine(std::FILE *stream, const QString &text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

QString sha256Of(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A line wider than the terminal would wrap, and the lines drawn could no longer be gone back over.
int terminalColumns() {
    return TerminalColumns();
}

} // namespace

// The status lines go to standard error, so that stream alone decides, even when standard output
// is redirected. With `quiet` set, `terminal_` stays false and `draw()` does nothing.
StationsRunner::StationsRunner(const CliOptions &options)
    : options_(options), terminal_(!options.quiet && StandardErrorIsTerminal()) {}

StationsRunner::~StationsRunner() = default;

// The entry point for the stations' threads. The lock is released before the notification, so the
// woken `run()` does not run straight into a mutex still held here.
void StationsRunner::post(StationEvent event) {
    {
        const std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    arrived_.notify_one();
}

// The order matters: ports, data file and log are settled first, so that a failure in any of them
// returns its exit code before a station exists.
int StationsRunner::run() {
    clock_.start();
    if (options_.verbose)
        QLoggingCategory::setFilterRules(QStringLiteral("ormis24.*.debug=true"));
    QStringList ports = options_.ports;
    if (options_.allPorts) {
        ports = UsbPortPaths(PresentSerialPorts());
        if (ports.isEmpty()) {
            error(CliText::NoUsbPorts());
            return ExitPort;
        }
    }
    if (const std::optional<int> code = loadFile())
        return *code;
    if (!openLog())
        return ExitFile;

    // Sized before any station starts, because events and `draw()` index it by station number.
    shown_.resize(static_cast<std::size_t>(ports.size()));
    std::vector<WakeUp *> wakes;
    for (qsizetype i = 0; i < ports.size(); ++i) {
        stations_.push_back(
            std::make_unique<Station>(static_cast<std::size_t>(i), ports[i], options_, image_, files_,
                                      [this](StationEvent event) { post(std::move(event)); }));
        // The pointer stays good while `stations_` grows: the vector moves its `unique_ptr`s, not
        // the stations they own.
        wakes.push_back(&stations_.back()->wake());
    }
    // Ctrl-C and SIGTERM raise every station's wake-up: each ends its chip with its deselect.
    Interruption interruption(wakes);
    // Set before the threads start, so that no station can look at the callback while it is being
    // assigned. It refers to the local `interruption`, which outlives the threads because they are
    // joined further down.
    for (std::size_t i = 0; i < stations_.size(); ++i) {
        stations_[i]->panel().onTemporaryFile = [&interruption, i](const QString &path) {
            interruption.setTemporaryFile(i, path);
        };
    }
    for (const std::unique_ptr<Station> &station : stations_)
        station->start();

    // Counts down once per Ended event, so the loop finishes only when each station has posted
    // one, and exactly one.
    std::size_t running = stations_.size();
    draw();
    while (running > 0) {
        std::deque<StationEvent> taken;
        {
            std::unique_lock lock(mutex_);
            const auto ready = [this] { return !events_.empty(); };
            // On a terminal the wait also ends after the interval with nothing queued, so that
            // progress is redrawn between events. Elsewhere there is nothing to redraw, and the
            // thread sleeps until an event comes.
            if (terminal_)
                arrived_.wait_for(lock, RedrawInterval, ready);
            else
                arrived_.wait(lock, ready);
            // Swapping takes the whole batch in one step and leaves the queue empty. The events
            // are handled after the lock is released, so slow output does not hold up a station
            // that is posting.
            taken.swap(events_);
        }
        for (const StationEvent &event : taken) {
            handle(event);
            if (event.kind == StationEvent::Kind::Ended)
                --running;
        }
        draw();
    }
    for (const std::unique_ptr<Station> &station : stations_)
        station->join();
    eraseDrawn();
    terminal_ = false;

    // The run's exit code is folded from those of all the stations. The summaries go to standard
    // error under `quiet`, which therefore does not silence them; with `json` they are left out.
    int code = ExitDone;
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        code = StrongerExit(code, shown_[i].code);
        if (!options_.json)
            printLine(options_.quiet ? stderr : stdout,
                      CliText::StationSummary(name(i), shown_[i].passed, shown_[i].failed, shown_[i].code));
    }
    return code;
}

// Returns nothing when the run may go on, and an exit code when it must stop. Commands other than
// Write and Compare leave `image_` as it was.
std::optional<int> StationsRunner::loadFile() {
    if (options_.command != CliCommand::Write && options_.command != CliCommand::Compare)
        return std::nullopt;
    const ChoiceResult choice = LoadDataFile(image_, options_.file, options_.fileFormat());
    if (choice.kind == ChoiceKind::Loaded) {
        ChipSelection chip;
        chip.select(options_.chip);
        const std::uint32_t capacity = chip.Capacity;
        // A file longer than the chip is only noted here; the run continues.
        if (image_.ImageLength > capacity)
            note(CliText::FileLongerThanChip(image_.ImageLength, capacity));
        return std::nullopt;
    }
    // No operation has run yet, so a result is made up by hand to let `FailureText()` word the
    // error as it does for a chip.
    OperationResult result(options_.command == CliCommand::Write ? OperationKind::Write
                                                                 : OperationKind::Compare);
    result.outcome = OperationOutcome::FileFailed;
    result.file = choice.error;
    error(FailureText(result, options_.file, QString()));
    if (options_.json)
        print(stdout, QString::fromUtf8(QJsonDocument(QJsonObject{{"command", options_.commandName},
                                                                  {"file", options_.file},
                                                                  {"result", "file-failed"},
                                                                  {"exit", ExitFile}})
                                            .toJson(QJsonDocument::Compact)));
    return ExitFile;
}

// True also when no log was asked for: `log_` then stays closed, which is how `appendLog()` knows
// to write nothing.
bool StationsRunner::openLog() {
    if (options_.logFile.isEmpty())
        return true;
    log_.setFileName(options_.logFile);
    if (log_.open(QIODevice::WriteOnly | QIODevice::Append))
        return true;
    error(CliText::CannotAppendLog(options_.logFile));
    return false;
}

// The serial number is empty until the station's Identified event has been handled, so the name
// can change during a run.
QString StationsRunner::name(std::size_t station) const {
    return CliText::StationName(stations_.at(station)->portName(), shown_.at(station).serial);
}

void StationsRunner::handle(const StationEvent &event) {
    Shown &shown = shown_.at(event.station);
    switch (event.kind) {
    case StationEvent::Kind::Identified: {
        const ProgrammerIdentity &identity = event.result->identity;
        // Kept in lowercase for the display; the JSON and the log turn it back to uppercase.
        shown.serial = SerialText(identity).toLower();
        // Both parts are printed in hexadecimal: major 1 and minor 0x0A give "1.a".
        shown.version = QString::asprintf("%x.%x", identity.versionMajor, identity.versionMinor);
        // For Info the identification is the whole job, so it counts as a pass and is recorded.
        // For other commands it only fills in the serial number and version.
        if (options_.command == CliCommand::Info) {
            ++shown.passed;
            say(CliText::StationSaid(name(event.station), CliText::StationIdentity(shown.version)));
            writeJson(event, *event.result, ExitDone);
            appendLog(event, *event.result);
        }
        return;
    }
    case StationEvent::Kind::Removal:
        shown.waiting = CliText::StationRemoval();
        if (!terminal_)
            note(CliText::StationSaid(name(event.station), CliText::WaitingForRemoval()));
        return;
    case StationEvent::Kind::Insertion:
        shown.waiting = CliText::StationInsertion();
        if (!terminal_)
            note(CliText::StationSaid(name(event.station), CliText::WaitingForInsertion()));
        return;
    case StationEvent::Kind::Chip:
        chipDone(event);
        return;
    case StationEvent::Kind::Ended:
        shown.ended = true;
        shown.waiting.clear();
        // What ended the station outside a chip: the programmer unplugged or silent, Ctrl-C.
        if (event.result) {
            // This result strengthens the station's exit code but adds to neither counter, so a
            // summary can show no failed chip beside a failing code.
            const OperationResult &result = *event.result;
            const int code = ExitCodeOf(result.outcome);
            shown.code = StrongerExit(shown.code, code);
            shown.last = failureText(event, result);
            error(CliText::StationSaid(name(event.station), shown.last));
            writeJson(event, result, code);
            appendLog(event, result);
        }
        return;
    }
}

// Needs `event.result` to be set. Exactly one of `passed` and `failed` goes up per call, which
// `draw()` relies on to number the next chip.
void StationsRunner::chipDone(const StationEvent &event) {
    Shown &shown = shown_.at(event.station);
    const OperationResult &result = *event.result;
    const int code = ExitCodeOf(result.outcome);
    const QString station = name(event.station);
    shown.number = event.number;
    shown.waiting.clear();
    shown.code = StrongerExit(shown.code, code);
    if (event.wrap)
        note(CliText::StationSaid(
            station, CliText::Repeats(event.wrap->size,
                                      event.wrap->chip ? QString::fromStdString(ChipName(*event.wrap->chip))
                                                       : QString())));
    if (code == ExitDone) {
        ++shown.passed;
        shown.last = MsgDone();
        say(CliText::StationSaid(station, options_.repeat ? CliText::ChipPassed(event.number) : MsgDone()));
    } else {
        ++shown.failed;
        shown.last = failureText(event, result);
        error(CliText::StationSaid(station, options_.repeat ? CliText::ChipFailed(event.number, shown.last)
                                                            : shown.last));
    }
    writeJson(event, result, code);
    appendLog(event, result);
}

// A blank check that found data has its own wording, ahead of the general one. Otherwise the
// event's own file is named if it has one, else the file from the options.
QString StationsRunner::failureText(const StationEvent &event, const OperationResult &result) const {
    if (event.blank && !event.blank->blank())
        return CliText::NotBlank(event.blank->first, event.blank->count);
    QString text = FailureText(result, event.file.isEmpty() ? options_.file : event.file, event.openedPort);
    if (options_.all && result.outcome == OperationOutcome::Mismatch)
        text += QLatin1Char(' ') + CliText::DifferenceCount(result.differenceCount);
    return text;
}

// Compact JSON holds no line break and `print()` adds one, so each call gives one object on one
// line. Keys without a value are left out.
void StationsRunner::writeJson(const StationEvent &event, const OperationResult &result, int code) {
    if (!options_.json)
        return;
    const Station &station = *stations_.at(event.station);
    const Shown &shown = shown_.at(event.station);
    // The seconds count from the start of `run()`, not of this chip: 2500 ms elapsed gives 2.5.
    QJsonObject json{{"command", options_.commandName},
                     {"station", station.portName()},
                     {"device", station.device()},
                     {"chip", QString::fromStdString(ChipName(options_.chip))},
                     {"result", QString::fromLatin1(OutcomeName(result.outcome).data())},
                     {"exit", code},
                     {"seconds", clock_.elapsed() / 1000.0}};
    if (!shown.serial.isEmpty())
        json["serial"] = shown.serial.toUpper();
    if (event.kind == StationEvent::Kind::Identified)
        json["version"] = shown.version;
    if (event.number > 0)
        json["number"] = event.number;
    if (!event.file.isEmpty())
        json["file"] = event.file;
    // Tests for null, not empty: a `covered` that is empty but not null still gets its byte count
    // and hash.
    if (!event.covered.isNull()) {
        json["bytes"] = static_cast<qint64>(result.bytes);
        json["sha256"] = sha256Of(event.covered);
    }
    if (result.outcome == OperationOutcome::Mismatch) {
        json["difference"] = QJsonObject{{"address", static_cast<qint64>(result.difference.address)},
                                         {"expected", result.difference.expected},
                                         {"found", result.difference.found}};
        if (event.blank || options_.all)
            json["difference_count"] = static_cast<qint64>(result.differenceCount);
    }
    print(stdout, QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)));
}

// Writes one line of tab-separated fields. A missing serial number, file or hash becomes "-", so
// the later columns keep their places.
void StationsRunner::appendLog(const StationEvent &event, const OperationResult &result) {
    if (!log_.isOpen())
        return;
    const Station &station = *stations_.at(event.station);
    const Shown &shown = shown_.at(event.station);
    const QDateTime now = QDateTime::currentDateTime();
    // Converting to a fixed offset makes the ISO text carry it: two hours ahead of UTC ends in
    // "+02:00", while plain local time would show no offset.
    const QStringList fields{
        now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate),
        options_.commandName,
        shown.serial.isEmpty() ? QStringLiteral("-") : shown.serial.toUpper(),
        QStringLiteral("%1 (%2)").arg(station.portName(), station.device()),
        QString::fromStdString(ChipName(options_.chip)),
        event.file.isEmpty() ? QStringLiteral("-") : event.file,
        event.covered.isNull() ? QStringLiteral("-") : sha256Of(event.covered),
        QString::fromLatin1(OutcomeName(result.outcome).data()),
    };
    // This thread is the log's one writer, and each line goes in one write to a file opened for
    // appending: whole lines, whatever other programs append to the same log.
    const QByteArray line = fields.join(QLatin1Char('\t')).toUtf8() + '\n';
    // `QFile` buffers, so the flush is what brings a full disk to light at this line. A failure is
    // reported, but the run and its exit code go on unchanged.
    if (log_.write(line) != line.size() || !log_.flush())
        error(CliText::CannotAppendLog(options_.logFile));
}

// Not silenced by `quiet`, unlike `note()`, which sends its text through here.
void StationsRunner::error(const QString &text) {
    print(stderr, QStringLiteral("ormis24-cli: ") + text);
}

void StationsRunner::note(const QString &text) {
    if (!options_.quiet)
        error(text);
}

// Also silent under `json`, so that standard output carries the JSON objects without prose between
// them.
void StationsRunner::say(const QString &text) {
    if (!options_.quiet && !options_.json)
        print(stdout, text);
}

// Erases even when `stream` is standard output, since both streams may show on the same terminal.
void StationsRunner::print(std::FILE *stream, const QString &text) {
    eraseDrawn();
    printLine(stream, text);
}

// Builds all the lines in one string and writes it at once. With three stations drawn, the cursor
// goes up three lines, each line is overwritten and its old tail cleared, and the cursor ends
// below the block again.
void StationsRunner::draw() {
    if (!terminal_ || stations_.empty())
        return;
    const int columns = terminalColumns();
    QByteArray block;
    if (drawnLines_ > 0)
        block += "\033[" + QByteArray::number(drawnLines_) + 'A';
    for (std::size_t i = 0; i < stations_.size(); ++i) {
        const Shown &shown = shown_[i];
        const StationPanel::Progress progress = stations_[i]->panel().progress();
        QString activity;
        // The first case that fits wins: an ended station shows nothing else, and running progress
        // goes ahead of a wait. Requiring a maximum above zero keeps the division valid; position
        // 300 of 1200 shows 25.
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
        // With three passed and one failed, a working station shows 5; one that waits or has ended
        // keeps the number of its last chip.
        const int number = working ? shown.passed + shown.failed + 1 : shown.number;
        QString line = CliText::StationStatus(name(i), number, activity, shown.last);
        // In 80 columns a line of 80 characters or more is cut to 79, leaving the last column
        // free.
        if (line.size() >= columns)
            line.truncate(columns - 1);
        block += '\r' + line.toLocal8Bit() + "\033[K\n";
    }
    std::fputs(block.constData(), stderr);
    std::fflush(stderr);
    drawnLines_ = static_cast<int>(stations_.size());
}

// Goes up to the first drawn line and clears from there to the end of the screen. The early return
// matters, as many terminals take a move of 0 lines as 1. Resetting the count makes the next
// `draw()` start where the cursor is.
void StationsRunner::eraseDrawn() {
    if (drawnLines_ == 0)
        return;
    std::fprintf(stderr, "\033[%dA\r\033[J", drawnLines_);
    std::fflush(stderr);
    drawnLines_ = 0;
}
