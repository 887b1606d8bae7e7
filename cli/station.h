#pragma once

#include "command_line.h"
#include "headless_panel.h"
#include "image/memory_image.h"
#include "numbering.h"
#include "station_device.h"

#include <QDateTime>
#include <QSet>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// What a station tells the run as it goes, as data: the run's output puts it into words.
struct StationEvent {
    enum class Kind {
        Identified, // the programmer answered; `result` holds its identity
        Removal,    // the chip is done with: waiting until it is taken out
        Insertion,  // waiting for the next chip
        Chip,       // a chip is done with, as `result` tells
        Ended,      // the station is done; `result` set when something else than a chip ended it
    };
    StationEvent() = default;
    explicit StationEvent(Kind kind, std::optional<OperationResult> result = std::nullopt, int number = 0)
        : kind(kind), number(number), result(std::move(result)) {}

    Kind kind = Kind::Chip;
    std::size_t station = 0;
    int number = 0; // Chip: the chip's number in the station's run, from 1
    std::optional<OperationResult> result;
    QByteArray covered;                // Chip: the bytes its SHA-256 stands for; null: none
    QString file;                      // Chip: the file the chip was written from, compared with or read into
    QString openedPort;                // the port as opened, for "no connection"
    std::optional<WrapSuspicion> wrap; // a Read whose content repeats itself
    std::optional<BlankCheck> blank;   // a blank check of a chip read whole
    // Chip of a write: when work on it began and how long it took, its number's claim and mark
    // included.
    QDateTime started;
    double seconds = 0;
    std::optional<std::uint64_t> serialNumber; // Chip: the number it got, or was to get
    // Chip: its number could not be recorded; Ended: no chip could be written for want of a number.
    std::optional<NumbersEnd> numbers;
};

// The files the Reads of a bench save to: one per programmer, its serial number before the
// extension ("out.bin" becomes "out-001a2b3c.bin"). Two programmers that give the same serial
// number must not write one file, so the second gets "-2" behind it, and so on.
class StationFiles {
public:
    QString claim(const QString &file, const QString &serial);

private:
    std::mutex mutex_;
    QSet<QString> claimed_;
};

// "out.bin" with the serial number "001a2b3c": "out-001a2b3c.bin"; a name without an extension
// gets it at its end. The folder stays as it was.
QString StationFileName(const QString &file, const QString &serial);

// One programmer and the chips in its socket: the command's script, from the identification of the
// programmer to the last chip, told as it goes. A run of one programmer runs its station on the main
// thread; a bench runs each station on a thread of its own, and nothing of one waits for another:
// a programmer unplugged, an empty socket or a refused write ends this station's chip, or for a
// programmer gone this station, and the others go on. Raising the wake-up stops it.
class Station {
public:
    using Tell = std::function<void(StationEvent event)>;
    // `files` names the files of a bench's Reads; without it (one programmer) a Read saves to the
    // file as named. Pins the port now, on the caller's thread, for the whole run.
    Station(std::size_t index, const QString &portName, const CliOptions &options, StationFiles *files,
            Tell tell);
    // The numbers of a numbered write, shared by the run's stations; before the station runs.
    void setNumbering(Numbering *numbering) { numbering_ = numbering; }
    ~Station();
    Station(const Station &) = delete;
    Station &operator=(const Station &) = delete;

    // The image Write and Compare take, before the station runs.
    void setImage(const MemoryImage &image);
    // The addresses every command acts on, before the station runs; none: the whole chip, or for
    // Write and Compare the image from address 0.
    void setRange(std::optional<AddressRange> range) { range_ = range; }
    // The script, on the calling thread; or on a thread of its own until join().
    void run();
    void start();
    void join();

    QString portName() const { return portName_; }
    QString device() const { return devicePath_; }
    WakeUp &wake() { return device_.wake(); }
    HeadlessPanel &panel() { return panel_; }

private:
    template <typename Operation> OperationResult step(OperationKind kind, Operation operation);
    bool identify();
    void read();
    void blank();
    OperationResult writeOnce(const MemoryImage &image);
    void writeChips();
    // What became of a chip of a write, for the loop of chips.
    enum class Next {
        Chip, // the next chip, if the run takes more
        Stop, // no next chip: the programmer is gone, or the run was interrupted
        Ended // the station ended without a chip, as told
    };
    Next writeChip(int number);
    OperationResult waitForSocket(OperationOutcome wanted);
    StationEvent chipEvent(int number, const OperationResult &result, const MemoryImage &image) const;
    void chipDone(int number, OperationResult result, std::optional<BlankCheck> blank = std::nullopt);
    void tell(StationEvent event);

    std::size_t index_;
    QString portName_;
    const CliOptions &options_;
    StationFiles *files_;
    Tell tell_;
    HeadlessPanel panel_;
    StationDevice device_;
    MemoryImage image_;
    MemoryImage numbered_;     // the image with this chip's number in it
    MemoryImage pagesWritten_; // the pages a range was written in, as written, for the read-back
    Numbering *numbering_ = nullptr;
    ChipSelection chip_;
    std::optional<AddressRange> range_;
    QString devicePath_;
    QString serial_;
    QString readFile_;
    std::thread thread_;
};
