#pragma once

#include "session/device_session.h"

// The programmer a station drives: the device session on its port, whose operations run on the
// session's thread while the calling thread waits for each result; what an operation shows and asks
// on the way goes to the panel, from the session's thread. The wake-up ends the one under way, and
// any started after it, as Interrupted.
class StationDevice {
public:
    StationDevice(const QString &portName, OperatorPanel &panel);

    // Which device the port name stands for, looked up now and kept for every open of the run.
    QString pinDevice();
    // The device the port had open last; empty before the first open.
    QString openedDevicePath() const;
    WakeUp &wake() { return session_.Wake(); }
    bool abandoned() const { return session_.Abandoned(); }

    OperationResult identify();
    // Write and Compare take a copy of the image as it stands now. `range`: the addresses to act on,
    // as ChipOperations takes them.
    OperationResult write(const ChipSelection &chip, const MemoryImage &image,
                          std::optional<AddressRange> range);
    // Reads the chip, saving it to `file` (empty: nothing saved); what it read comes in the result.
    OperationResult read(const ChipSelection &chip, const QString &file, ReadPasses passes,
                         std::optional<AddressRange> range);
    OperationResult compare(const ChipSelection &chip, const MemoryImage &image, CompareScope scope,
                            std::optional<AddressRange> range);
    OperationResult probe(const ChipSelection &chip);

private:
    DeviceSession session_;
};
