#pragma once

#include "command_line.h"
#include "image/memory_image.h"
#include "link/programmer_link.h"
#include "link/serial_port_layer.h"
#include "operations/chip_operations.h"

#include <QSet>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// What a station tells the run as it goes, as data: the run puts it into words.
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
};

// The files the Reads of a run save to: one per programmer, its serial number before the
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

// The progress of a station's operation, written by the station's thread and read by the run's
// display on the main thread; the rest of the panel answers as the command line always does.
class StationPanel final : public OperatorPanel {
public:
    explicit StationPanel(FileFormat format) : format_(format) {}

    void begin(OperationKind operation);
    void end() { running_ = false; }
    struct Progress {
        bool running = false;
        OperationKind operation = OperationKind::Read;
        int maximum = 0;
        int position = 0;
    };
    Progress progress() const;
    std::function<void(const QString &path)> onTemporaryFile;

    void SetProgressMaximum(int maximum) override { maximum_ = maximum; }
    void SetProgressPosition(int position) override { position_ = position; }
    bool ConfirmReplace(const QString &) override { return true; }
    FileFormat OutputFormat() override { return format_; }
    void ShowMismatch(const Difference &) override {}
    void ShowIdentification(const OperationResult &) override {}
    void TemporaryFileChanged(const QString &path) override {
        if (onTemporaryFile)
            onTemporaryFile(path);
    }

private:
    FileFormat format_;
    std::atomic<bool> running_{false};
    std::atomic<int> operation_{0};
    std::atomic<int> maximum_{0};
    std::atomic<int> position_{0};
};

// One programmer of a bench: its own port, link and operations, run on a thread of its own from
// the identification of the programmer to the last chip. Nothing of it waits for another station:
// a programmer unplugged, an empty socket or a refused write ends this station's chip, or for a
// programmer gone this station, and the others go on. The run stops it by raising its wake-up.
class Station {
public:
    using Tell = std::function<void(StationEvent event)>;
    // Pins the port now, on the caller's thread, as a run of one programmer does at its start.
    Station(std::size_t index, const QString &portName, const CliOptions &options, const MemoryImage &image,
            StationFiles &files, Tell tell);
    ~Station();
    Station(const Station &) = delete;
    Station &operator=(const Station &) = delete;

    void start();
    void join();

    QString portName() const { return portName_; }
    QString device() const { return device_; }
    WakeUp &wake() { return link_.Wake(); }
    StationPanel &panel() { return panel_; }

private:
    void run();
    template <typename Operation> OperationResult step(OperationKind kind, Operation operation);
    OperationResult writeOnce();
    OperationResult waitForSocket(OperationOutcome wanted);
    void writeChips();
    void chipDone(int number, OperationResult result, std::optional<BlankCheck> blank = std::nullopt);
    void tell(StationEvent event);

    std::size_t index_;
    QString portName_;
    const CliOptions &options_;
    StationFiles &files_;
    Tell tell_;
    SerialPortLayer port_;
    ProgrammerLink link_;
    StationPanel panel_;
    ChipOperations operations_;
    MemoryImage image_;
    ChipSelection chip_;
    QString device_;
    QString serial_;
    QString readFile_;
    std::thread thread_;
};
