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

OperationResult StationDevice::write(const ChipSelection &chip, const ImageCopy &image) {
    return session_.Run(WriteRequest(chip, image));
}

OperationResult StationDevice::read(const ChipSelection &chip, const QString &file, ReadPasses passes) {
    // The command is the confirmation: a file that exists is replaced.
    return session_.Run(ReadRequest(chip, file, ExistingFile::Replace, passes));
}

OperationResult StationDevice::compare(const ChipSelection &chip, const ImageCopy &image,
                                       CompareScope scope) {
    return session_.Run(CompareRequest(chip, image, scope));
}

OperationResult StationDevice::probe(const ChipSelection &chip) {
    return session_.Run(ProbeRequest(chip));
}
