#include "station_device.h"

#include <mutex>

namespace {

// The stations of a run open their ports at the same time, and a COM number looks at the ports
// present at every open: one listing at a time, whatever the system's libraries make of several.
std::mutex listingMutex;

QList<SerialPortDescription> listedOneAtATime() {
    const std::lock_guard lock(listingMutex);
    return PresentSerialPorts();
}

} // namespace

StationDevice::StationDevice(const QString &portName, OperatorPanel &panel)
    : link_(port_), operations_(link_, panel) {
    port_.SetPortLister(listedOneAtATime);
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

OperationResult StationDevice::write(const ChipSelection &chip, const MemoryImage &image) {
    return operations_.WriteChip(chip, image);
}

OperationResult StationDevice::read(const ChipSelection &chip, MemoryImage &image, const QString &file,
                                    ReadPasses passes) {
    return operations_.ReadChip(chip, image, file, ExistingFile::Replace, passes);
}

OperationResult StationDevice::compare(const ChipSelection &chip, const MemoryImage &image,
                                       CompareScope scope) {
    return operations_.CompareChip(chip, image, scope);
}

OperationResult StationDevice::probe(const ChipSelection &chip) {
    return operations_.ProbeChip(chip);
}
