#include "station_device.h"

StationDevice::StationDevice(const QString &portName, OperatorPanel &panel) : session_(panel) {
    session_.Port().SetPortName(portName);
}

QString StationDevice::pinDevice() {
    return session_.Port().PinDevice();
}

QString StationDevice::openedDevicePath() const {
    return session_.Port().OpenedDevicePath();
}

OperationResult StationDevice::identify() {
    return session_.Run(IdentifyRequest());
}

OperationResult StationDevice::write(const ChipSelection &chip, const MemoryImage &image,
                                     std::optional<AddressRange> range) {
    return session_.Run(WriteRequest(chip, image, range));
}

OperationResult StationDevice::read(const ChipSelection &chip, const QString &file, ReadPasses passes,
                                    std::optional<AddressRange> range) {
    // The command is the confirmation: a file that exists is replaced.
    return session_.Run(ReadRequest(chip, file, ExistingFile::Replace, passes, range));
}

OperationResult StationDevice::compare(const ChipSelection &chip, const MemoryImage &image,
                                       CompareScope scope, std::optional<AddressRange> range) {
    return session_.Run(CompareRequest(chip, image, scope, range));
}

OperationResult StationDevice::probe(const ChipSelection &chip) {
    return session_.Run(ProbeRequest(chip));
}
