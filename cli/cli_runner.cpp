/*
 * Carries out the command given on the command line and returns its exit status. Listing chips or
 * ports and reporting on logs are answered directly; the other commands go through stations(),
 * which builds a Station for each port, then loads the file, places the serial numbers and opens
 * the log and the numbers file before a station starts. Those preparing steps return nothing to go
 * on, or an exit status to stop with, having already told the user why. A single station runs on
 * the calling thread; a bench's stations run on their own threads and post events to a queue that
 * the calling thread empties and reports.
 */
#include "cli_runner.h"

#include "exit_status.h"
#include "interruption.h"
#include "link/port_listing.h"
#include "link/port_mapping.h"
#include "production/log_reader.h"
#include "run_output.h"
#include "station.h"
#include "texts/cli_texts.h"
#include "texts/production_texts.h"
#include "texts/user_texts.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QLoggingCategory>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace {

// How a COM number came to its device, for --json.
QString sourceName(ComPortMapping::Source source) {
    // The switch has no default, so a compiler can warn about a new Source that is not named here.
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

// What the stations of a bench tell, from their threads to the one that speaks.
class EventQueue {
public:
    // The lock is released before notifying, so the woken thread does not run straight into it.
    // One notification is enough because a single thread takes from the queue.
    void post(StationEvent event) {
        {
            const std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
        }
        arrived_.notify_one();
    }
    // What has come; waits for something, or with `redraw` at most that long.
    std::deque<StationEvent> take(std::optional<std::chrono::milliseconds> redraw) {
        // The condition is tested under the lock, so an event posted before the wait is not missed
        // and a spurious wake-up does not end it. After a timeout the result may be empty.
        std::unique_lock lock(mutex_);
        const auto ready = [this] { return !events_.empty(); };
        if (redraw)
            arrived_.wait_for(lock, *redraw, ready);
        else
            arrived_.wait(lock, ready);
        // Swapping empties the queue in one step, in order of arrival. The caller then handles the
        // events without the lock, and stations can go on posting meanwhile.
        std::deque<StationEvent> taken;
        taken.swap(events_);
        return taken;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<StationEvent> events_;
};

// The stations' lines are redrawn this often while they work, as the progress line of one is.
constexpr auto RedrawInterval = std::chrono::milliseconds(100);

// Runs a bench's stations each on a thread of its own, and tells what they tell until each has
// ended.
void runTogether(const std::vector<std::unique_ptr<Station>> &stations, EventQueue &events,
                 RunOutput &output) {
    for (const std::unique_ptr<Station> &station : stations)
        station->start();
    // Counts down on Ended events, so each station must post exactly one: with three stations the
    // loop ends at the third. A missing one would leave it waiting for ever.
    std::size_t running = stations.size();
    output.draw();
    while (running > 0) {
        // With no station lines to draw there is no timeout, and the thread sleeps until an event
        // comes.
        const std::optional<std::chrono::milliseconds> redraw =
            output.drawsStations() ? std::optional(RedrawInterval) : std::nullopt;
        for (const StationEvent &event : events.take(redraw)) {
            output.handle(event);
            if (event.kind == StationEvent::Kind::Ended)
                --running;
        }
        output.draw();
    }
    // Ended is posted from within the station's thread, which may still be running at that moment;
    // the join waits for it to finish.
    for (const std::unique_ptr<Station> &station : stations)
        station->join();
}

} // namespace

CliRunner::CliRunner(const CliOptions &options) : options_(options) {}

int CliRunner::run() {
    if (options_.verbose)
        QLoggingCategory::setFilterRules(QStringLiteral("ormis24.*.debug=true"));
    // Listing ports and chips needs no programmer at all.
    const bool bench = options_.stations() && options_.command != CliCommand::Chips &&
                       options_.command != CliCommand::Ports && options_.command != CliCommand::Report;
    RunOutput output(options_, bench);
    switch (options_.command) {
    case CliCommand::Chips:
        return output.finish(chips(output));
    case CliCommand::Ports:
        return output.finish(ports(output));
    case CliCommand::Report:
        // The report writes its CSV or JSON document itself, so its status is returned without
        // passing through finish().
        return report(output);
    default:
        return stations(output, bench);
    }
}

// The JSON list is built in either mode, while the text lines are printed only without --json, so
// that standard output then holds nothing else from here.
int CliRunner::chips(RunOutput &output) {
    QJsonArray list;
    if (!options_.json)
        output.print(stdout, CliText::ChipsHeader());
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
            // A negative width aligns left, a positive one right: "24:64" is filled to 10 places,
            // 8192 to 5 and the page size 32 to 9, followed by the family's name.
            if (!options_.json)
                output.print(stdout, QStringLiteral("%1 %2 %3  %4")
                                         .arg(name, -10)
                                         .arg(chip.capacity, 5)
                                         .arg(chip.pageSize, 9)
                                         .arg(familyName));
        }
    }
    output.setJson(QStringLiteral("chips"), list);
    return ExitDone;
}

// Shows COM1 to COM4 with the device each leads to, then the ports that are present. Both parts
// work from the same listing, environment and links, so they agree with each other. Finding no
// port is not an error.
int CliRunner::ports(RunOutput &output) {
    // One listing of the ports for the whole table: it may take milliseconds a time.
    const QList<SerialPortDescription> present = PresentSerialPorts();
    const EnvironmentLookup environment = ProcessEnvironment();
    QJsonArray mapped;
    if (!options_.json)
        output.print(stdout, CliText::ComPortsHeader());
    // A variable may name a port through a link (/dev/serial/by-id/...): the table names the port
    // present it leads to.
    const LinkResolver links = FileSystemLinks();
    for (int n = 1; n <= 4; ++n) {
        const ComPortMapping mapping = MapComPort(n, present, environment, {}, links);
        // Where the mapping found a port that is present, its own path is shown; otherwise the
        // path the mapping holds.
        QJsonObject entry{{"port", QStringLiteral("COM%1").arg(n)},
                          {"device", mapping.port ? mapping.port->devicePath : mapping.devicePath},
                          {"source", sourceName(mapping.source)}};
        // Kept beside "device" because the two can differ when the variable names a link.
        if (mapping.source == ComPortMapping::Source::Environment)
            entry["variable"] = mapping.devicePath;
        mapped.append(entry);
        if (!options_.json)
            output.print(stdout, QStringLiteral("COM%1  %2").arg(n).arg(ComPortToolTip(mapping)));
    }
    QJsonArray listed;
    const QList<ListedPort> ports = ListComPorts(present, environment, {}, links);
    if (!options_.json)
        output.print(stdout, ports.isEmpty() ? CliText::NoPortsPresent() : CliText::PortsPresentHeader());
    for (const ListedPort &entry : ports) {
        const SerialPortDescription &port = entry.port;
        // Four hexadecimal digits with leading zeros, so 0x403 becomes "0403"; an unknown id
        // becomes JSON null rather than 0.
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
        // The pair of ids is shown only when both are known; with one missing the text is left
        // empty.
        if (!options_.json)
            output.print(stdout, CliText::PortLine(
                                     entry.comNumber, PortDescriptionText(port),
                                     port.vendorId && port.productId
                                         ? QString::asprintf("%04x:%04x", *port.vendorId, *port.productId)
                                         : QString()));
    }
    output.setJson(QStringLiteral("com"), mapped);
    output.setJson(QStringLiteral("present"), listed);
    return ExitDone;
}

// Fills image_ for Write and Compare and settles range_. Nothing returned means go on; a number is
// the exit status, with the reason already given to `output`.
std::optional<int> CliRunner::loadImage(RunOutput &output) {
    range_ = options_.range;
    // Done before the early return, as commands that load no file can have a range too.
    output.setRange(range_);
    if (options_.command != CliCommand::Write && options_.command != CliCommand::Compare)
        return std::nullopt;
    // A name that tells no format leaves it to the content: a text file is never written into a chip
    // as binary, and one that does not hold to its format is refused with the reader's error.
    const std::optional<FileFormat> named = options_.namedFormat();
    FileFormat format = named.value_or(FileFormat::PlainBinary);
    // Reports a file error as a result of the command being run, so it comes out like any other
    // failed operation.
    const auto failed = [&](const FileError &error) {
        OperationResult result(options_.command == CliCommand::Write ? OperationKind::Write
                                                                     : OperationKind::Compare);
        result.outcome = OperationOutcome::FileFailed;
        result.file = error;
        output.fileFailed(result);
        // The user named no format, so the note explains why the file was read as hex or S-records
        // at all.
        if (!named && (error.kind == FileErrorKind::BadHex || error.kind == FileErrorKind::BadSrec))
            output.note(CliText::FormatTakenFromContent(error.kind == FileErrorKind::BadHex));
        return ExitFile;
    };
    const auto refused = [&](const QString &why) {
        output.error(why);
        return ExitUsage;
    };
    ChipSelection chip;
    chip.select(options_.chip);
    // With neither a range nor an offset the loader fills the image by itself, and the steps below
    // do not apply.
    if (!range_ && !options_.offset) {
        const ChoiceResult choice = named ? LoadDataFile(image_, options_.file, format)
                                          : LoadDataFileByContent(image_, options_.file, format);
        if (choice.kind != ChoiceKind::Loaded)
            return failed(choice.error);
        // A longer file is accepted with a note, and what is handed to the output is cut: of 10000
        // bytes for a 24:64, the first 8192.
        if (image_.ImageLength > chip.Capacity)
            output.note(CliText::FileLongerThanChip(image_.ImageLength, chip.Capacity));
        output.setImage(QByteArray(reinterpret_cast<const char *>(image_.Image.data()),
                                   static_cast<qsizetype>(std::min(image_.ImageLength, chip.Capacity))));
        return std::nullopt;
    }

    // A range or an offset: what the file gives is placed and checked against the range before any
    // programmer is asked anything.
    if (!named)
        if (const FileError error = FormatOfFile(options_.file, format))
            return failed(error);
    // Hex and S-record files carry their own addresses; an offset is accepted for plain binary
    // alone.
    if (options_.offset && format != FileFormat::PlainBinary)
        return refused(CliText::OffsetNotBinary());
    FilePiece piece;
    if (const FileError error = ReadFilePiece(options_.file, format, piece))
        return failed(error);
    // Where the file's bytes land in the chip: 100 bytes with piece.first 0 and an offset of 256
    // give start 256, length 100 and end 356.
    const AddressRange given{piece.first + options_.offset.value_or(0),
                             static_cast<std::uint32_t>(piece.bytes.size())};
    // Checked before the comparisons below, which would otherwise blame the range for an empty
    // file.
    if (given.length == 0)
        return refused(CliText::NoDataInFile(options_.file));
    if (!range_) {
        // An offset alone: the file's own bytes, where it puts them.
        if (given.end() > chip.Capacity)
            return refused(CliText::FilePastChip(given, chip.Capacity));
        // Without verifying, a range that cuts through a page is refused. With pages of 32, 256 to
        // 356 ends inside a page, while 96 bytes from 256 end at 352, a page boundary.
        if (!options_.verify && !OnUnitBoundaries(given, chip.PageSize))
            return refused(CliText::RangeInsidePageWithoutVerify(given, chip.PageSize));
        // From here on the file's extent counts as if it had been given as the range, for the
        // serial numbers and the stations too.
        range_ = given;
        output.setRange(range_);
    } else if (const AddressRange inRange = Overlap(*range_, given); inRange.length == 0) {
        return refused(CliText::NoFileByteInRange(options_.file, *range_, given));
    } else if (inRange != *range_) {
        // A partial overlap is allowed. The part of the range the file does not cover keeps what
        // PrepareForLoad puts there.
        output.note(CliText::FileShortOfRange(*range_, given));
    }
    // Bytes of the file past the largest chip lie outside every range.
    image_.PrepareForLoad();
    // The subtraction cannot wrap as long as the range ends within the image: after the checks
    // above, given.start lies before the end of the range.
    const std::size_t placed = std::min<std::size_t>(given.length, ImageSize - given.start);
    std::copy_n(piece.bytes.begin(), placed, image_.Image.begin() + given.start);
    // The length is the end address of the data, not the number of bytes copied: 100 bytes placed
    // at 256 make it 356.
    image_.ImageLength = given.start + static_cast<std::uint32_t>(placed);
    image_.MarkLoaded();
    // The output gets the bytes of the range alone, starting at range_->start, unlike the case
    // without a range, where it gets them from address 0.
    output.setImage(QByteArray(reinterpret_cast<const char *>(image_.Image.data() + range_->start),
                               static_cast<qsizetype>(range_->length)));
    return std::nullopt;
}

int CliRunner::report(RunOutput &output) {
    const LogReading reading = ReadLogs(options_.logs);
    // Unfinished lines are told first, so they are seen even when a problem then ends the report.
    // They do not change the exit status.
    for (const auto &[file, line] : reading.unfinished)
        output.note(ProductionText::UnfinishedLogLine(file, line));
    if (reading.problem) {
        output.error(ProductionText::LogProblem(reading.problem));
        return ExitFile;
    }
    // If both --csv and --json are set, CSV wins.
    if (options_.csv)
        output.printBytes(ReportCsv(reading.report));
    else if (options_.json)
        output.printBytes(ReportJson(reading.report) + '\n');
    else
        output.print(stdout, ProductionText::Report(reading.report));
    return ExitDone;
}

// Must follow loadImage, which settles range_ and the image length that the field is checked
// against. Without a serial plan it does nothing, and numbering_ stays empty.
std::optional<int> CliRunner::placeNumbers(RunOutput &output) {
    if (!options_.serial)
        return std::nullopt;
    const SerialPlan &plan = *options_.serial;
    ChipSelection chip;
    chip.select(options_.chip);
    // With a range only the range is written: the field must lie inside it.
    const SerialPlacement placement =
        range_ ? CheckSerialPlacement(plan.field, *range_, chip.Capacity, chip.PageSize)
               : CheckSerialPlacement(plan.field, image_.ImageLength, chip.Capacity, chip.PageSize);
    // A field that does not fit is a mistake in the command, hence the usage status; at this point
    // no station has been started.
    if (placement.error) {
        output.error(ProductionText::SerialProblem(placement.error));
        return ExitUsage;
    }
    // The image every number goes into, as the numbers file and the report name it.
    const std::uint32_t first = range_ ? range_->start : 0;
    // Taken from the image before the stations get it. The hash covers placement.covered bytes
    // from the start of the range, or from address 0 without one.
    const QByteArray covered(reinterpret_cast<const char *>(image_.Image.data() + first),
                             static_cast<qsizetype>(placement.covered));
    numbering_ = std::make_unique<Numbering>(
        plan.field, options_.serialFile,
        QString::fromLatin1(QCryptographicHash::hash(covered, QCryptographicHash::Sha256).toHex()));
    output.setNumbersFile(options_.serialFile);
    return std::nullopt;
}

// Relies on placeNumbers having run: numbering_ exists only if a serial plan was given, which
// makes the dereference of options_.serial below valid.
std::optional<int> CliRunner::openNumbers(RunOutput &output) {
    if (!numbering_)
        return std::nullopt;
    const SerialPlan &plan = *options_.serial;
    NumbersFile &file = numbering_->file();
    if (const NumbersFileProblem problem = file.open(
            options_.serialFile, NumberRange{plan.start, plan.step, plan.limit(), options_.serialReissue})) {
        output.error(ProductionText::NumbersFileProblem(options_.serialFile, problem));
        return ExitFile;
    }
    // This and the uncertain numbers below are reported as errors but do not stop the run; only a
    // failure to open the file does.
    if (file.droppedLine() > 0)
        output.error(ProductionText::DroppedLine(options_.serialFile, file.droppedLine()));
    if (!file.uncertain().empty())
        output.error(ProductionText::UncertainNumbers(file.uncertain(), options_.serialReissue));
    return std::nullopt;
}

int CliRunner::stations(RunOutput &output, bool bench) {
    // A list of ports goes before the single one, and --all-ports replaces either with the USB
    // ports present now.
    QStringList ports = options_.ports.isEmpty() ? QStringList{options_.port} : options_.ports;
    if (options_.allPorts) {
        ports = UsbPortPaths(PresentSerialPorts());
        if (ports.isEmpty()) {
            output.error(CliText::NoUsbPorts());
            return ExitPort;
        }
    }
    // One programmer tells the run as it goes, on this thread; a bench's stations post what they
    // tell to this thread, which alone speaks.
    EventQueue events;
    // Both versions hold a reference to a local, so `events` and `output` must outlive the
    // stations that keep a copy. In a bench the call comes from a station's thread and may do no
    // more than post.
    const Station::Tell tell =
        bench ? Station::Tell([&events](StationEvent event) { events.post(std::move(event)); })
              : Station::Tell([&output](StationEvent event) { output.handle(event); });
    // Shared by a bench's stations and declared before them, so it is destroyed after them.
    StationFiles files;
    std::vector<std::unique_ptr<Station>> stations;
    std::vector<WakeUp *> wakes;
    // The index identifies the station to the interruption below as well, so the order of `ports`,
    // `stations` and `wakes` must stay the same.
    for (qsizetype i = 0; i < ports.size(); ++i) {
        stations.push_back(std::make_unique<Station>(static_cast<std::size_t>(i), ports[i], options_,
                                                     bench ? &files : nullptr, tell));
        // Each Station is held through a pointer, so its device, panel and wake-up stay in place
        // while the vector grows.
        output.addStation(ports[i], stations.back()->device(), stations.back()->panel());
        wakes.push_back(&stations.back()->wake());
    }
    if (!bench)
        stations.front()->panel().setWatcher(output.progressLine());
    // Ctrl-C and SIGTERM raise every station's wake-up: each ends its chip with its deselect.
    Interruption interruption(wakes);
    // `i` is captured by value, since the loop variable is gone when a panel calls this. Each
    // station has its own slot, so one's temporary file does not displace another's.
    for (std::size_t i = 0; i < stations.size(); ++i)
        stations[i]->panel().onTemporaryFile = [&interruption, i](const QString &path) {
            interruption.setTemporaryFile(i, path);
        };

    if (const std::optional<int> stopped = loadImage(output))
        return output.finish(*stopped);
    if (const std::optional<int> stopped = placeNumbers(output))
        return output.finish(*stopped);
    // Done once image, range and numbers are settled and before a station runs. The numbering goes
    // in as a plain pointer, still owned by this runner and shared by the stations, so that they
    // draw on one supply of numbers.
    for (const std::unique_ptr<Station> &station : stations) {
        station->setImage(image_);
        station->setRange(range_);
        station->setNumbering(numbering_.get());
    }
    // The log comes before the numbers file: a run that cannot open its log stops without having
    // opened the numbers.
    if (!output.openLog())
        return output.finish(ExitFile);
    if (const std::optional<int> stopped = openNumbers(output))
        return output.finish(*stopped);
    if (bench)
        runTogether(stations, events, output);
    else
        stations.front()->run();
    // No status is passed here: how the stations fared has reached `output` through their events.
    return output.finish();
}
