#include "station.h"

#include "cli_runner.h"
#include "interruption.h"
#include "link/port_listing.h"

#include <QElapsedTimer>
#include <QFileInfo>

QString StationFileName(const QString &file, const QString &serial) {
    const QFileInfo info(file);
    const QString suffix = info.suffix();
    const QString name = info.fileName();
    const QString base = suffix.isEmpty() ? name : name.chopped(suffix.size() + 1);
    const QString named = suffix.isEmpty() ? QStringLiteral("%1-%2").arg(base, serial)
                                           : QStringLiteral("%1-%2.%3").arg(base, serial, suffix);
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? named : file.left(slash + 1) + named;
}

QString StationFiles::claim(const QString &file, const QString &serial) {
    const std::lock_guard lock(mutex_);
    QString name = StationFileName(file, serial);
    for (int copy = 2; claimed_.contains(name); ++copy)
        name = StationFileName(file, QStringLiteral("%1-%2").arg(serial).arg(copy));
    claimed_.insert(name);
    return name;
}

void StationPanel::begin(OperationKind operation) {
    maximum_ = 0;
    position_ = 0;
    operation_ = static_cast<int>(operation);
    running_ = true;
}

StationPanel::Progress StationPanel::progress() const {
    return {running_, static_cast<OperationKind>(operation_.load()), maximum_, position_};
}

Station::Station(std::size_t index, const QString &portName, const CliOptions &options,
                 const MemoryImage &image, StationFiles &files, Tell tell)
    : index_(index), portName_(portName), options_(options), files_(files), tell_(std::move(tell)),
      link_(port_), panel_(options.fileFormat()), operations_(link_, panel_) {
    image_.PrepareForLoad();
    image_.Image = image.Image;
    image_.ImageLength = image.ImageLength;
    if (image.ImageValid())
        image_.MarkLoaded();
    port_.SetPortName(portName_);
    device_ = port_.PinDevice();
    chip_.select(options_.chip);
}

Station::~Station() {
    join();
}

void Station::start() {
    thread_ = std::thread([this] { run(); });
}

void Station::join() {
    if (thread_.joinable())
        thread_.join();
}

void Station::tell(StationEvent event) {
    event.station = index_;
    event.openedPort = OpenedPortText(portName_, port_.OpenedDevicePath());
    tell_(std::move(event));
}

template <typename Operation> OperationResult Station::step(OperationKind kind, Operation operation) {
    panel_.begin(kind);
    OperationResult result = operation();
    panel_.end();
    return result;
}

void Station::run() {
    const OperationResult identified =
        step(OperationKind::Identify, [this] { return operations_.IdentifyProgrammer(); });
    if (!identified.succeeded()) {
        tell(StationEvent(StationEvent::Kind::Ended, identified));
        return;
    }
    serial_ = SerialText(identified.identity).toLower();
    tell(StationEvent(StationEvent::Kind::Identified, identified));

    switch (options_.command) {
    case CliCommand::Info:
    case CliCommand::Chips:
    case CliCommand::Ports:
        break;
    case CliCommand::Read: {
        readFile_ = files_.claim(options_.file, serial_);
        chipDone(1, step(OperationKind::Read, [this] {
                     return operations_.ReadChip(chip_, image_, readFile_, ExistingFile::Replace,
                                                 options_.twice ? ReadPasses::Twice : ReadPasses::Once);
                 }));
        break;
    }
    case CliCommand::Compare: {
        const CompareScope scope = options_.all ? CompareScope::Everything : CompareScope::FirstDifference;
        chipDone(1,
                 step(OperationKind::Compare, [&] { return operations_.CompareChip(chip_, image_, scope); }));
        break;
    }
    case CliCommand::Blank: {
        OperationResult result = step(OperationKind::Read, [this] {
            return operations_.ReadChip(chip_, image_, QString(), ExistingFile::Replace);
        });
        if (!result.succeeded()) {
            chipDone(1, result);
            break;
        }
        const BlankCheck check = CheckBlank(image_.Image.data(), chip_.Capacity);
        if (!check.blank()) {
            // The chip read is compared with an erased one: a difference, with how many bytes differ.
            result.operation = OperationKind::Compare;
            result.outcome = OperationOutcome::Mismatch;
            result.difference = check.first;
            result.differenceCount = check.count;
        }
        chipDone(1, result, check);
        break;
    }
    case CliCommand::Erase:
        // Erasing is writing 0xFF into every byte of the chip, and reading it back as a write does.
        image_.PrepareForLoad();
        image_.ImageLength = chip_.Capacity;
        image_.MarkLoaded();
        chipDone(1, writeOnce());
        break;
    case CliCommand::Write:
        writeChips();
        return;
    }
    tell(StationEvent(StationEvent::Kind::Ended));
}

OperationResult Station::writeOnce() {
    const OperationResult written =
        step(OperationKind::Write, [this] { return operations_.WriteChip(chip_, image_); });
    if (!written.succeeded() || !options_.verify)
        return written;
    OperationResult verified =
        step(OperationKind::Compare, [this] { return operations_.CompareChip(chip_, image_); });
    verified.operation = OperationKind::Write;
    return verified;
}

void Station::writeChips() {
    for (int number = 1;; ++number) {
        const OperationResult result = writeOnce();
        chipDone(number, result);
        const int code = ExitCodeOf(result.outcome);
        // The programmer itself is gone, or the operator asked to stop: no next chip.
        if (!options_.repeat || link_.Abandoned() || code == ExitPort || code == ExitNoConnection)
            break;
        tell(StationEvent(StationEvent::Kind::Removal));
        OperationResult socket = waitForSocket(OperationOutcome::NoChip);
        if (socket.outcome == OperationOutcome::NoChip) {
            tell(StationEvent(StationEvent::Kind::Insertion));
            socket = waitForSocket(OperationOutcome::Done);
        }
        if (socket.outcome == OperationOutcome::Interrupted)
            break;
        if (!socket.succeeded()) {
            tell(StationEvent(StationEvent::Kind::Ended, socket));
            return;
        }
    }
    tell(StationEvent(StationEvent::Kind::Ended));
}

OperationResult Station::waitForSocket(OperationOutcome wanted) {
    // At most three probes a second, idle in between, as a run of one programmer probes.
    constexpr int ProbeIntervalMs = 334;
    for (;;) {
        if (link_.Abandoned()) {
            OperationResult interrupted(OperationKind::Probe);
            interrupted.outcome = OperationOutcome::Interrupted;
            return interrupted;
        }
        QElapsedTimer probe;
        probe.start();
        const OperationResult result =
            step(OperationKind::Probe, [this] { return operations_.ProbeChip(chip_); });
        const bool socketAnswered =
            result.outcome == OperationOutcome::Done || result.outcome == OperationOutcome::NoChip;
        if (result.outcome == wanted || !socketAnswered)
            return result;
        PauseUnlessWoken(link_.Wake(),
                         static_cast<int>(std::max<qint64>(0, ProbeIntervalMs - probe.elapsed())));
    }
}

void Station::chipDone(int number, OperationResult result, std::optional<BlankCheck> blank) {
    StationEvent event(StationEvent::Kind::Chip, result, number);
    event.blank = blank;
    event.file = options_.command == CliCommand::Read ? readFile_ : options_.file;
    const bool covers = result.operation != OperationKind::Identify &&
                        result.operation != OperationKind::Probe &&
                        result.outcome != OperationOutcome::FileFailed;
    if (covers && (result.operation != OperationKind::Read || result.succeeded()))
        event.covered = QByteArray(reinterpret_cast<const char *>(image_.Image.data()),
                                   static_cast<qsizetype>(result.bytes));
    if (options_.command == CliCommand::Read && result.succeeded())
        event.wrap = SuspectWrap(image_.Image.data(), options_.chip);
    tell(std::move(event));
}
