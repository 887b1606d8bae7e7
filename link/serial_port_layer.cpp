#include "serial_port_layer.h"

#include "link_trace.h"

#include <QFileInfo>
#include <QSerialPort>
#include <cerrno>
#include <cstring>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

SerialPortLayer::SerialPortLayer(QObject *parent)
    : ComPort(parent), port_(*new QSerialPort(this)), lister_(PresentSerialPorts) {
    connect(&port_, &QSerialPort::readyRead, this,
            [this] { emit TriggerAvail(static_cast<int>(port_.bytesAvailable())); });
    connect(&port_, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError error) { onPortError(error); });
}

SerialPortLayer::~SerialPortLayer() {
    closePort();
}

void SerialPortLayer::SetPortLister(PortLister lister) {
    lister_ = lister ? std::move(lister) : PortLister(PresentSerialPorts);
}

void SerialPortLayer::SetComNumber(int comNumber) {
    portName_ = QStringLiteral("COM%1").arg(comNumber);
    comNumber_ = comNumber;
}

void SerialPortLayer::SetPortName(const QString &portName) {
    portName_ = portName;
    comNumber_ = NamedComNumber(portName).value_or(0);
}

void SerialPortLayer::ReleasePin(int comNumber) {
    pins_.Release(comNumber);
}

QString SerialPortLayer::PinDevice() {
    if (comNumber_ == 0)
        return portName_;
    const ComPortMapping now = mapping();
    pins_.Pin(now);
    return now.devicePath;
}

QString SerialPortLayer::DevicePath() const {
    return comNumber_ > 0 ? mapping().devicePath : portName_;
}

ComPortMapping SerialPortLayer::mapping() const {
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
    baud_ = baud;
    if (port_.isOpen())
        port_.setBaudRate(baud_);
}

bool SerialPortLayer::Open() const {
    return port_.isOpen();
}

bool SerialPortLayer::SetOpen(bool open, PortFailure *failure) {
    if (!open) {
        closePort();
        return true;
    }
    if (port_.isOpen())
        return true;

    QString path = portName_;
    std::optional<ComPortMapping> mapped;
    if (comNumber_ > 0) {
        mapped = mapping();
        path = mapped->devicePath;
        // Whatever has the pinned device's old name now is another device.
        if (mapped->source == ComPortMapping::Source::PinnedGone) {
            qCDebug(lcLink).noquote() << "cannot open" << portName_ << "pinned to" << path + ": gone";
            if (failure)
                *failure = {PortFailureCause::PinnedDeviceGone,
                            portName_,
                            path,
                            QString(),
                            listPorts(),
                            mapped->port};
            return false;
        }
    }
    // Qt Serial Port takes a bare name for one under /dev ("ttyUSB0"); a file of that name in the
    // current folder is what the user meant.
    const QFileInfo file(path);
    port_.setPortName(!file.isAbsolute() && (file.exists() || file.isSymLink()) ? file.absoluteFilePath()
                                                                                : path);
    port_.setBaudRate(baud_);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    errno = 0;
    if (!port_.open(QIODevice::ReadWrite)) {
        const int savedErrno = errno;
        const PortFailure reason = openFailure(path, port_.error(), savedErrno);
        qCDebug(lcLink).noquote() << "cannot open" << portName_ << path + ":" << port_.errorString();
        if (failure)
            *failure = reason;
        port_.clearError();
        return false;
    }
    qCDebug(lcLink).noquote() << "opened" << portName_ << path;
    openedPath_ = path;
    if (mapped)
        pins_.Pin(*mapped);
    // The device takes its power-on cue from the modem lines. A pseudo-terminal or an adapter
    // without them refuses these calls, which is no reason to give up the port.
    port_.setDataTerminalReady(true);
    port_.setRequestToSend(true);
    requestLowLatency();
    // Whatever the device sent after the port was last closed belongs to no request of ours.
    port_.clear(QSerialPort::Input);
    port_.clearError();
    return true;
}

void SerialPortLayer::closePort() {
    if (!port_.isOpen())
        return;
    restoreLatency();
    port_.close();
}

// A USB serial adapter holds what it receives until its buffer fills or its latency timer runs
// out, 16 ms on an FTDI chip as it comes: a reply of a few dozen bytes always waits for the timer,
// which makes every exchange of a 64 KiB Read five times as long as the line needs. In
// low-latency mode the FTDI driver sets the timer to 1 ms; drivers that have nothing to tune take
// the flag and change nothing. A driver without serial settings (a pseudo-terminal) refuses
// TIOCGSERIAL, and one may refuse the change; the port then works as it is, and nothing is said.
void SerialPortLayer::requestLowLatency() {
    const int fd = port_.handle();
    serial_struct serial{};
    if (::ioctl(fd, TIOCGSERIAL, &serial) != 0) {
        qCDebug(lcLink) << "no serial settings for low latency:" << std::strerror(errno);
        return;
    }
    if (serial.flags & ASYNC_LOW_LATENCY)
        return;
    const int before = serial.flags;
    serial.flags |= ASYNC_LOW_LATENCY;
    if (::ioctl(fd, TIOCSSERIAL, &serial) != 0) {
        qCDebug(lcLink) << "low latency refused:" << std::strerror(errno);
        return;
    }
    flagsBeforeOpen_ = before;
    qCDebug(lcLink) << "low latency on";
}

// The port's settings outlive the program: the mode is put back as it was found, for whatever
// opens the port next.
void SerialPortLayer::restoreLatency() {
    if (!flagsBeforeOpen_)
        return;
    const int before = *flagsBeforeOpen_;
    flagsBeforeOpen_.reset();
    const int fd = port_.handle();
    serial_struct serial{};
    if (::ioctl(fd, TIOCGSERIAL, &serial) != 0)
        return;
    serial.flags = (serial.flags & ~ASYNC_LOW_LATENCY) | (before & ASYNC_LOW_LATENCY);
    if (::ioctl(fd, TIOCSSERIAL, &serial) != 0)
        qCDebug(lcLink) << "low latency not put back:" << std::strerror(errno);
}

PortFailure SerialPortLayer::openFailure(const QString &path, int error, int savedErrno) const {
    PortFailure failure{PortFailureCause::Other, portName_, path, port_.errorString(), listPorts()};
    const QFileInfo info(path);
    if (error == QSerialPort::DeviceNotFoundError || !info.exists())
        failure.cause = PortFailureCause::NotFound;
    else if (::access(info.absoluteFilePath().toLocal8Bit().constData(), R_OK | W_OK) != 0 && errno == EACCES)
        failure.cause = PortFailureCause::NoPermission;
    else if (error == QSerialPort::PermissionError || savedErrno == EBUSY)
        failure.cause = PortFailureCause::Busy;
    return failure;
}

void SerialPortLayer::PutBlock(const std::uint8_t *data, std::uint16_t count) {
    if (!port_.isOpen())
        return;
    // A request is a few dozen bytes and the driver's output buffer is empty between requests,
    // so it goes straight to the device. Through QSerialPort's own buffer every request would
    // switch its write notifier on and off again, waking the event loop twice more per exchange.
    std::uint16_t written = 0;
    if (port_.bytesToWrite() == 0) {
        ssize_t n;
        do
            n = ::write(port_.handle(), data, count);
        while (n < 0 && errno == EINTR);
        // On any failure QSerialPort gets the bytes below and reports the error its usual way.
        if (n > 0)
            written = static_cast<std::uint16_t>(n);
    }
    if (written == count)
        return;
    port_.write(reinterpret_cast<const char *>(data + written), count - written);
    // Hand the rest to the driver now rather than on the next pass of the event loop.
    port_.flush();
}

std::uint16_t SerialPortLayer::GetBlock(std::uint8_t *data, std::uint16_t count) {
    if (!port_.isOpen())
        return 0;
    const qint64 got = port_.read(reinterpret_cast<char *>(data), count);
    return got > 0 ? static_cast<std::uint16_t>(got) : 0;
}

void SerialPortLayer::FlushInBuffer() {
    if (port_.isOpen())
        port_.clear(QSerialPort::Input);
}

void SerialPortLayer::ProcessCommunications() {
    if (port_.isOpen() && port_.bytesAvailable() > 0)
        emit TriggerAvail(static_cast<int>(port_.bytesAvailable()));
}

void SerialPortLayer::onPortError(int error) {
    // A vanished device makes every further read fail at once; closing on the first report keeps
    // the event loop from spinning on it, and the waiting exchange then fails like a missing reply.
    const bool lost = error == QSerialPort::ResourceError || error == QSerialPort::ReadError ||
                      error == QSerialPort::WriteError;
    if (!lost || !port_.isOpen())
        return;
    qCDebug(lcLink).noquote() << "port lost:" << port_.errorString();
    // An adapter that is still there (the far end hung up) gets its mode back; a pulled one
    // refuses, which is no matter.
    closePort();
    port_.clearError();
    emit PortLost();
}
