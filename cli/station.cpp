#include "station.h"

#include "exit_status.h"
#include "interruption.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <span>

// Only the last extension counts: "dumps/out.tar.gz" with "001a2b3c" becomes
// "dumps/out.tar-001a2b3c.gz". The folder is cut from the text as given, so a relative path stays
// relative.
QString StationFileName(const QString &file, const QString &serial) {
    const QFileInfo info(file);
    const QString suffix = info.suffix();
    const QString name = info.fileName();
    const QString base = suffix.isEmpty() ? name : name.chopped(suffix.size() + 1);
    // arg() with several strings fills all places in one pass, so a "%2" inside the file's own
    // name stays plain text.
    const QString named = suffix.isEmpty() ? QStringLiteral("%1-%2").arg(base, serial)
                                           : QStringLiteral("%1-%2.%3").arg(base, serial, suffix);
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? named : file.left(slash + 1) + named;
}

QString StationFiles::claim(const QString &file, const QString &serial) {
    const std::lock_guard lock(mutex_);
    QString name = StationFileName(file, serial);
    // The number goes behind the serial: a second "001a2b3c" gets "out-001a2b3c-2.bin", a third
    // "-3". Only names claimed in this run count, not files already on disk.
    for (int copy = 2; claimed_.contains(name); ++copy)
        name = StationFileName(file, QStringLiteral("%1-%2").arg(serial).arg(copy));
    claimed_.insert(name);
    return name;
}

Station::Station(std::size_t index, const QString &portName, const CliOptions &options, StationFiles *files,
                 Tell tell)
    : index_(index), portName_(portName), options_(options), files_(files), tell_(std::move(tell)),
      panel_(options.fileFormat()), device_(portName, panel_) {
    devicePath_ = device_.pinDevice();
    chip_.select(options_.chip);
    readFile_ = options_.file;
}

Station::~Station() {
    join();
}

namespace {

// A memory image holds the data file's handle and is no value to assign: its bytes and state are.
void CopyImage(MemoryImage &to, const MemoryImage &from) {
    to.PrepareForLoad();
    to.Image = from.Image;
    to.ImageLength = from.ImageLength;
    if (from.ImageValid())
        to.MarkLoaded();
}

} // namespace

void Station::setImage(const MemoryImage &image) {
    CopyImage(image_, image);
}

void Station::start() {
    thread_ = std::thread([this] { run(); });
}

// May be called again, or on a station never started. The destructor relies on that: destroying a
// std::thread still joinable would end the program.
void Station::join() {
    if (thread_.joinable())
        thread_.join();
}

void Station::tell(StationEvent event) {
    event.station = index_;
    event.openedPort = OpenedPortText(portName_, device_.openedDevicePath());
    tell_(std::move(event));
}

template <typename Operation> OperationResult Station::step(OperationKind kind, Operation operation) {
    panel_.begin(kind);
    OperationResult result = operation();
    panel_.end();
    return result;
}

void Station::run() {
    if (!identify())
        return;
    switch (options_.command) {
    case CliCommand::Info:
    case CliCommand::Chips:
    case CliCommand::Ports:
    case CliCommand::Report:
        break;
    case CliCommand::Read:
        read();
        break;
    case CliCommand::Compare: {
        const CompareScope scope = options_.all ? CompareScope::Everything : CompareScope::FirstDifference;
        chipDone(1,
                 step(OperationKind::Compare, [&] { return device_.compare(chip_, image_, scope, range_); }));
        break;
    }
    case CliCommand::Blank:
        blank();
        break;
    case CliCommand::Erase:
        // Erasing is writing 0xFF into every byte of the chip, and reading it back as a write does.
        image_.PrepareForLoad();
        image_.ImageLength = chip_.Capacity;
        image_.MarkLoaded();
        chipDone(1, writeOnce(image_));
        break;
    case CliCommand::Write:
        writeChips();
        return;
    }
    tell(StationEvent(StationEvent::Kind::Ended));
}

bool Station::identify() {
    // The programmer's serial number names a bench's station and its files, every line of a log and
    // every number it hands out; a run of one programmer without a log or numbers asks only for what
    // the command needs.
    if (!files_ && options_.command != CliCommand::Info && options_.logFile.isEmpty() && !numbering_)
        return true;
    const OperationResult identified = step(OperationKind::Identify, [this] { return device_.identify(); });
    if (!identified.succeeded()) {
        tell(StationEvent(StationEvent::Kind::Ended, identified));
        return false;
    }
    serial_ = SerialText(identified.identity).toLower();
    if (files_ && options_.command == CliCommand::Read)
        readFile_ = files_->claim(options_.file, serial_);
    tell(StationEvent(StationEvent::Kind::Identified, identified));
    return true;
}

void Station::read() {
    const QString file = options_.toStandardOutput() ? QString() : readFile_;
    const ReadPasses passes = options_.twice ? ReadPasses::Twice : ReadPasses::Once;
    chipDone(1, step(OperationKind::Read, [&] { return device_.read(chip_, image_, file, passes, range_); }));
}

void Station::blank() {
    OperationResult result = step(OperationKind::Read, [this] {
        return device_.read(chip_, image_, QString(), ReadPasses::Once, range_);
    });
    if (!result.succeeded()) {
        chipDone(1, result);
        return;
    }
    const BlankCheck check =
        CheckBlank(image_.Image.data(), range_.value_or(AddressRange{0, chip_.Capacity}));
    if (!check.blank()) {
        // The chip read is compared with an erased one: a difference, with how many bytes differ.
        result.operation = OperationKind::Compare;
        result.outcome = OperationOutcome::Mismatch;
        result.difference = check.first;
        result.differenceCount = check.count;
    }
    chipDone(1, result, check);
}

OperationResult Station::writeOnce(const MemoryImage &image) {
    const OperationResult written =
        step(OperationKind::Write, [&] { return device_.write(chip_, image, range_); });
    if (!written.succeeded() || !options_.verify)
        return written;
    // A range is read back over every page written, the chip's own bytes around it included: they
    // were written too.
    const MemoryImage *expected = &image;
    std::optional<AddressRange> readBack;
    if (range_) {
        CopyImage(pagesWritten_, image);
        std::copy(written.pageBytes.begin(), written.pageBytes.end(),
                  pagesWritten_.Image.begin() + written.pages.start);
        expected = &pagesWritten_;
        readBack = written.pages;
    }
    OperationResult verified = step(OperationKind::Compare, [&] {
        return device_.compare(chip_, *expected, CompareScope::FirstDifference, readBack);
    });
    verified.operation = OperationKind::Write;
    verified.first = written.first;
    verified.bytes = written.bytes;
    return verified;
}

void Station::writeChips() {
    for (int number = 1;; ++number) {
        const Next next = writeChip(number);
        if (next == Next::Ended)
            return;
        if (next == Next::Stop || !options_.repeat)
            break;
        tell(StationEvent(StationEvent::Kind::Removal));
        OperationResult socket = waitForSocket(OperationOutcome::NoChip);
        if (socket.outcome == OperationOutcome::NoChip) {
            tell(StationEvent(StationEvent::Kind::Insertion));
            socket = waitForSocket(OperationOutcome::Done);
        }
        if (socket.outcome == OperationOutcome::Interrupted) {
            // The numbers file failed on another station while this one waited: it says so as it ends.
            const auto stopped = numbering_ && !device_.abandoned() ? numbering_->stopped() : std::nullopt;
            if (!stopped)
                break;
            StationEvent ended(StationEvent::Kind::Ended);
            ended.numbers = NumbersEnd{NumbersEnd::Kind::NotRecorded, 0, *stopped};
            tell(std::move(ended));
            return;
        }
        if (!socket.succeeded()) {
            tell(StationEvent(StationEvent::Kind::Ended, socket));
            return;
        }
    }
    tell(StationEvent(StationEvent::Kind::Ended));
}

Station::Next Station::writeChip(int number) {
    QElapsedTimer clock;
    clock.start();
    const QDateTime started = QDateTime::currentDateTime();
    const MemoryImage *image = &image_;
    std::optional<std::uint64_t> serialNumber;
    if (numbering_) {
        // The number is pending on the disk before the chip's first frame, so that a run that dies
        // from here on leaves it uncertain rather than free.
        StationEvent ended(StationEvent::Kind::Ended);
        NumberClaim claim;
        if (const std::optional<NumbersFileProblem> stopped = numbering_->stopped()) {
            claim.problem = *stopped;
        } else {
            claim = numbering_->file().claim(portName_, serial_.toUpper(), numbering_->imageSha256());
            if (claim.kind == NumberClaim::Kind::Failed)
                numbering_->stop(claim.problem);
        }
        if (claim.kind == NumberClaim::Kind::Exhausted) {
            ended.numbers = NumbersEnd{NumbersEnd::Kind::Exhausted, claim.number, {}};
            tell(std::move(ended));
            return Next::Ended;
        }
        if (claim.kind != NumberClaim::Kind::Claimed) {
            ended.numbers = NumbersEnd{NumbersEnd::Kind::NotRecorded, 0, claim.problem};
            tell(std::move(ended));
            return Next::Ended;
        }
        serialNumber = claim.number;
        CopyImage(numbered_, image_);
        // The options were checked against the field and the image before the run: the number fits.
        PutSerial(std::span<std::uint8_t>(numbered_.Image.data(), numbered_.Image.size()),
                  numbering_->field(), claim.number);
        image = &numbered_;
    }

    const OperationResult result = writeOnce(*image);
    StationEvent event = chipEvent(number, result, *image);
    if (serialNumber) {
        // Used only once the read-back proved the chip holds the number; any other end, an
        // interrupted one too, hands the number to the next chip.
        const QString programmer = serial_.toUpper();
        const NumbersFileProblem marked =
            result.succeeded()
                ? numbering_->file().markUsed(*serialNumber, portName_, programmer, numbering_->imageSha256())
                : numbering_->file().markFailed(*serialNumber, portName_, programmer,
                                                numbering_->imageSha256());
        if (marked) {
            numbering_->stop(marked);
            event.numbers = NumbersEnd{NumbersEnd::Kind::NotRecorded, 0, marked};
        }
    }
    event.started = started;
    event.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    event.serialNumber = serialNumber;
    const bool recorded = !event.numbers;
    tell(std::move(event));
    const int code = ExitCodeOf(result.outcome);
    // The programmer itself is gone, the operator asked to stop, or the numbers file failed: no next
    // chip.
    if (!recorded || device_.abandoned() || code == ExitPort || code == ExitNoConnection)
        return Next::Stop;
    return Next::Chip;
}

OperationResult Station::waitForSocket(OperationOutcome wanted) {
    // At most three probes a second, idle in between.
    constexpr int ProbeIntervalMs = 334;
    for (;;) {
        if (device_.abandoned() || (numbering_ && numbering_->stopped())) {
            OperationResult interrupted(OperationKind::Probe);
            interrupted.outcome = OperationOutcome::Interrupted;
            return interrupted;
        }
        QElapsedTimer probe;
        probe.start();
        const OperationResult result = step(OperationKind::Probe, [this] { return device_.probe(chip_); });
        const bool socketAnswered =
            result.outcome == OperationOutcome::Done || result.outcome == OperationOutcome::NoChip;
        if (result.outcome == wanted || !socketAnswered)
            return result;
        PauseUnlessWoken(device_.wake(),
                         static_cast<int>(std::max<qint64>(0, ProbeIntervalMs - probe.elapsed())));
    }
}

StationEvent Station::chipEvent(int number, const OperationResult &result, const MemoryImage &image) const {
    StationEvent event(StationEvent::Kind::Chip, result, number);
    event.file = options_.command == CliCommand::Read ? readFile_ : options_.file;
    const bool covers = result.operation != OperationKind::Identify &&
                        result.operation != OperationKind::Probe &&
                        result.outcome != OperationOutcome::FileFailed;
    if (covers && (result.operation != OperationKind::Read || result.succeeded()))
        event.covered = QByteArray(reinterpret_cast<const char *>(image.Image.data() + result.first),
                                   static_cast<qsizetype>(result.bytes));
    // Only a Read of the whole chip shows whether its content repeats.
    if (options_.command == CliCommand::Read && result.succeeded() && !range_)
        event.wrap = SuspectWrap(image.Image.data(), options_.chip);
    return event;
}

void Station::chipDone(int number, OperationResult result, std::optional<BlankCheck> blank) {
    StationEvent event = chipEvent(number, result, image_);
    event.blank = blank;
    tell(std::move(event));
}
