/*
 * Gives a station one device to talk to: each operation is handed to the shared operations layer,
 * which works through the link and the port beneath it, and its result comes back unchanged.
 */
#include "station_device.h"

StationDevice::StationDevice(const QString &portName, OperatorPanel &panel)
    : link_(port_), operations_(link_, panel) {
    // The name must be set before pinDevice(), which takes none; Station pins in its constructor's
    // body, after this one has run.
    port_.SetPortName(portName);
}

QString StationDevice::pinDevice() {
    return port_.PinDevice();
}

QString StationDevice::openedDevicePath() const {
    return port_.OpenedDevicePath();
}

OperationResult StationDevice::identify() {
    return operations_.IdentifyProgrammer();
}

OperationResult StationDevice::write(const ChipSelection &chip, const MemoryImage &image,
                                     std::optional<AddressRange> range) {
    return operations_.WriteChip(chip, image, range);
}

OperationResult StationDevice::read(const ChipSelection &chip, MemoryImage &image, const QString &file,
                                    ReadPasses passes, std::optional<AddressRange> range) {
    // An existing file is replaced, so two stations must not be given one name;
    // StationFiles::claim() keeps a bench's names apart.
    return operations_.ReadChip(chip, image, file, ExistingFile::Replace, passes, range);
}

OperationResult StationDevice::compare(const ChipSelection &chip, const MemoryImage &image,
                                       CompareScope scope, std::optional<AddressRange> range) {
    return operations_.CompareChip(chip, image, scope, range);
}

OperationResult StationDevice::probe(const ChipSelection &chip) {
    return operations_.ProbeChip(chip);
}
