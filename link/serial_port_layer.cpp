/*
 * Turns the chosen name or COM number into a device path, has the platform's openDevice() open it,
 * and afterwards records the path and pins the number. names_ guards the choice, the pins, the
 * lister and the baud rate, while the input buffer is used without it. The mutex is not recursive,
 * so mapping(), listPorts() and openFailure() count on the caller's lock and must not take it
 * themselves.
 */
#include "serial_port_layer.h"

#include "link_trace.h"

#include <algorithm>

// What names the port, what a COM number maps to, and the input buffer: the same on every system.

void SerialPortLayer::SetPortLister(PortLister lister) {
    const std::lock_guard lock(names_);
    lister_ = lister ? std::move(lister) : PortLister(PresentSerialPorts);
}

QList<SerialPortDescription> SerialPortLayer::PortsPresent() const {
    // The lister is copied under the lock and called after it, so a slow listing here does not
    // hold up other users of names_.
    PortLister lister;
    {
        const std::lock_guard lock(names_);
        lister = lister_;
    }
    return lister();
}

void SerialPortLayer::SetComNumber(int comNumber) {
    const std::lock_guard lock(names_);
    portName_ = QStringLiteral("COM%1").arg(comNumber);
    comNumber_ = comNumber;
}

void SerialPortLayer::SetPortName(const QString &portName) {
    const std::lock_guard lock(names_);
    portName_ = portName;
    // Zero marks a name that is no COM number: PinDevice() and SetOpen() then take portName_
    // itself as the path, without mapping or pins.
    comNumber_ = NamedComNumber(portName).value_or(0);
}

void SerialPortLayer::ReleasePin(int comNumber) {
    const std::lock_guard lock(names_);
    pins_.Release(comNumber);
}

QString SerialPortLayer::PinDevice() {
    const std::lock_guard lock(names_);
    if (comNumber_ == 0)
        return portName_;
    const ComPortMapping now = mapping();
    pins_.Pin(now);
    return now.devicePath;
}

ComPortPins SerialPortLayer::Pins() const {
    const std::lock_guard lock(names_);
    return pins_;
}

QString SerialPortLayer::OpenedDevicePath() const {
    const std::lock_guard lock(names_);
    return openedPath_;
}

// The callers hold names_.
ComPortMapping SerialPortLayer::mapping() const {
    // A number set in the environment is mapped without pins_, so that setting wins over an
    // earlier pin.
    const EnvironmentLookup environment = ProcessEnvironment();
    // A mapped port needs no look at the ports present, which takes the system some milliseconds.
    if (!environment(ComPortVariable(comNumber_)).isEmpty())
        return MapComPort(comNumber_, {}, environment);
    return MapComPort(comNumber_, lister_(), environment, pins_, FileSystemLinks());
}

QList<ListedPort> SerialPortLayer::listPorts() const {
    return ListComPorts(lister_(), ProcessEnvironment(), pins_, FileSystemLinks());
}

void SerialPortLayer::SetBaud(qint32 baud) {
    const std::lock_guard lock(names_);
    baud_ = baud;
}

bool SerialPortLayer::SetOpen(bool open, PortFailure *failure) {
    if (!open) {
        closePort();
        return true;
    }
    if (Open())
        return true;

    std::unique_lock lock(names_);
    const QString portName = portName_;
    QString path = portName_;
    std::optional<ComPortMapping> mapped;
    if (comNumber_ > 0) {
        mapped = mapping();
        path = mapped->devicePath;
        // Whatever has the pinned device's old name now is another device.
        if (mapped->source == ComPortMapping::Source::PinnedGone) {
            qCDebug(lcLink).noquote() << "cannot open" << portName << "pinned to" << path + ": gone";
            if (failure)
                *failure = {
                    PortFailureCause::PinnedDeviceGone, portName, path, QString(), listPorts(), mapped->port};
            return false;
        }
    }
    // openDevice() locks names_ itself to read the baud rate and to fill in a failure, so holding
    // it here would deadlock.
    lock.unlock();
    inputStart_ = inputEnd_ = 0;
    if (!openDevice(portName, path, failure))
        return false;
    lock.lock();
    openedPath_ = path;
    // Pinned only after a successful open, from the mapping made before it, so a choice changed
    // meanwhile does not matter.
    if (mapped)
        pins_.Pin(*mapped);
    return true;
}

// The callers hold names_.
PortFailure SerialPortLayer::openFailure(const QString &portName, const QString &path, int error,
                                         const QString &text) const {
    PortFailure failure{causeOf(error, path), portName, path, text, listPorts()};
    failure.systemError = error;
    return failure;
}

std::uint16_t SerialPortLayer::GetBlock(std::uint8_t *data, std::uint16_t count) {
    // Never waits: with 30 bytes held, a count of 64 gives 30 and a count of 8 leaves 22 for the
    // next call.
    const std::size_t got = std::min<std::size_t>(count, inputEnd_ - inputStart_);
    std::copy_n(input_.begin() + static_cast<std::ptrdiff_t>(inputStart_), got, data);
    inputStart_ += got;
    return static_cast<std::uint16_t>(got);
}
