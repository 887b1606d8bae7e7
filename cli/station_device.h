#pragma once

#include "link/programmer_link.h"
#include "link/serial_port_layer.h"
#include "operations/chip_operations.h"

class MemoryImage;

// The programmer a station drives: its port, its link and the operations on them, put together
// here and nowhere else in the command line. Each operation runs on the calling thread and returns
// what came of it; what it shows and asks on the way goes to the panel. The wake-up ends the one
// under way, and any started after it, as Interrupted.
class StationDevice {
public:
    StationDevice(const QString &portName, OperatorPanel &panel);

    // Which device the port name stands for, looked up now and kept for every open of the run.
    QString pinDevice();
    // The device the port had open last; empty before the first open.
    QString openedDevicePath() const;
    WakeUp &wake() { return link_.Wake(); }
    bool abandoned() const { return link_.Abandoned(); }

    OperationResult identify();
    // `range`: the addresses to act on, as ChipOperations takes them.
    OperationResult write(const ChipSelection &chip, const MemoryImage &image,
                          std::optional<AddressRange> range);
    // Reads the chip into `image` and saves it to `file` (empty: nothing saved).
    OperationResult read(const ChipSelection &chip, MemoryImage &image, const QString &file,
                         ReadPasses passes, std::optional<AddressRange> range);
    OperationResult compare(const ChipSelection &chip, const MemoryImage &image, CompareScope scope,
                            std::optional<AddressRange> range);
    OperationResult probe(const ChipSelection &chip);

private:
    SerialPortLayer port_;
    ProgrammerLink link_;
    ChipOperations operations_;
};
