#include "serial_port_layer.h"

#include "link_trace.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::optional<int> readDriverFlags(int descriptor) {
    serial_struct serial{};
    if (::ioctl(descriptor, TIOCGSERIAL, &serial) != 0)
        return std::nullopt;
    return serial.flags;
}

bool writeDriverFlags(int descriptor, int flags) {
    serial_struct serial{};
    if (::ioctl(descriptor, TIOCGSERIAL, &serial) != 0)
        return false;
    serial.flags = flags;
    return ::ioctl(descriptor, TIOCSSERIAL, &serial) == 0;
}

speed_t speedOf(qint32 baud) {
    switch (baud) {
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 230400:
        return B230400;
    default:
        return B115200;
    }
}

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

SerialPortLayer::SerialPortLayer()
    : driverFlags_{readDriverFlags, writeDriverFlags}, lister_(PresentSerialPorts) {}

SerialPortLayer::~SerialPortLayer() {
    closePort();
}

void SerialPortLayer::SetDriverFlags(DriverFlags flags) {
    driverFlags_ =
        flags.read && flags.write ? std::move(flags) : DriverFlags{readDriverFlags, writeDriverFlags};
}

void SerialPortLayer::SetPortLister(PortLister lister) {
    lister_ = lister ? std::move(lister) : PortLister(PresentSerialPorts);
}

void SerialPortLayer::SetComNumber(int comNumber) {
    const std::lock_guard lock(names_);
    portName_ = QStringLiteral("COM%1").arg(comNumber);
    comNumber_ = comNumber;
}

void SerialPortLayer::SetPortName(const QString &portName) {
    const std::lock_guard lock(names_);
    portName_ = portName;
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

QString SerialPortLayer::DevicePath() const {
    const std::lock_guard lock(names_);
    return comNumber_ > 0 ? mapping().devicePath : portName_;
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
    lock.unlock();
    if (!openDevice(portName, path, failure))
        return false;
    lock.lock();
    openedPath_ = path;
    if (mapped)
        pins_.Pin(*mapped);
    return true;
}

bool SerialPortLayer::openDevice(const QString &portName, const QString &path, PortFailure *failure) {
    auto fail = [&](int error, const QString &text) {
        qCDebug(lcLink).noquote() << "cannot open" << portName << path + ":" << text;
        if (failure) {
            const std::lock_guard lock(names_);
            *failure = openFailure(portName, path, error, text);
        }
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = -1;
        modesBeforeOpen_.reset();
        return false;
    };
    // A name without a folder is a file beside the user (a link "com1" that ormis24-sim --link
    // made, say), as the system takes it; the bare name of a device is not looked for under /dev.
    const QByteArray device = QFile::encodeName(path);
    descriptor_ = ::open(device.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor_ < 0)
        return fail(errno, systemText(errno));
    // One program at a time on the port: a second copy of this one, or any program that locks
    // the device the same way, finds it held. TIOCEXCL keeps out whatever does not lock, where
    // the user is no administrator.
    if (::flock(descriptor_, LOCK_EX | LOCK_NB) != 0)
        return fail(EBUSY, systemText(EBUSY));
    termios line{};
    if (::tcgetattr(descriptor_, &line) != 0)
        return fail(errno, systemText(errno));
    modesBeforeOpen_ = line;
    ::ioctl(descriptor_, TIOCEXCL);
    ::cfmakeraw(&line);
    line.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    line.c_cflag |= CS8 | CLOCAL | CREAD;
    line.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    qint32 baud = 115200;
    {
        const std::lock_guard lock(names_);
        baud = baud_;
    }
    ::cfsetispeed(&line, speedOf(baud));
    ::cfsetospeed(&line, speedOf(baud));
    if (::tcsetattr(descriptor_, TCSANOW, &line) != 0)
        return fail(errno, systemText(errno));
    qCDebug(lcLink).noquote() << "opened" << portName << path;
    // The device takes its power-on cue from the modem lines. A pseudo-terminal or an adapter
    // without them refuses this, which is no reason to give up the port.
    const int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(descriptor_, TIOCMBIS, &lines);
    requestLowLatency();
    // Whatever the device sent after the port was last closed belongs to no request of ours.
    FlushInBuffer();
    return true;
}

// The port's settings outlive the program: they are put back as the open found them, for
// whatever opens the port next.
void SerialPortLayer::closePort() {
    if (descriptor_ < 0)
        return;
    restoreLatency();
    inputStart_ = inputEnd_ = 0;
    if (modesBeforeOpen_)
        ::tcsetattr(descriptor_, TCSANOW, &*modesBeforeOpen_);
    modesBeforeOpen_.reset();
    ::ioctl(descriptor_, TIOCNXCL);
    ::close(descriptor_);
    descriptor_ = -1;
}

void SerialPortLayer::portLost(const char *why) {
    qCDebug(lcLink) << "port lost:" << why;
    // An adapter that is still there (the far end hung up) gets its mode back; a pulled one
    // refuses, which is no matter.
    closePort();
}

// A USB serial adapter holds what it receives until its buffer fills or its latency timer runs
// out, 16 ms on an FTDI chip as it comes: a reply of a few dozen bytes always waits for the timer,
// which makes every exchange of a 64 KiB Read five times as long as the line needs. In
// low-latency mode the FTDI driver sets the timer to 1 ms; drivers that have nothing to tune take
// the flag and change nothing. A driver without serial settings (a pseudo-terminal) has no flags,
// and one may refuse the change; the port then works as it is, and nothing is said.
void SerialPortLayer::requestLowLatency() {
    const std::optional<int> flags = driverFlags_.read(descriptor_);
    if (!flags) {
        qCDebug(lcLink) << "no serial settings for low latency:" << std::strerror(errno);
        return;
    }
    if (*flags & ASYNC_LOW_LATENCY)
        return;
    if (!driverFlags_.write(descriptor_, *flags | ASYNC_LOW_LATENCY)) {
        qCDebug(lcLink) << "low latency refused:" << std::strerror(errno);
        return;
    }
    flagsBeforeOpen_ = *flags;
    qCDebug(lcLink) << "low latency on";
}

void SerialPortLayer::restoreLatency() {
    if (!flagsBeforeOpen_)
        return;
    const int before = *flagsBeforeOpen_;
    flagsBeforeOpen_.reset();
    const std::optional<int> flags = driverFlags_.read(descriptor_);
    if (!flags)
        return;
    if (!driverFlags_.write(descriptor_, (*flags & ~ASYNC_LOW_LATENCY) | (before & ASYNC_LOW_LATENCY)))
        qCDebug(lcLink) << "low latency not put back:" << std::strerror(errno);
}

// The callers hold names_.
PortFailure SerialPortLayer::openFailure(const QString &portName, const QString &path, int error,
                                         const QString &text) const {
    PortFailure failure{PortFailureCause::Other, portName, path, text, listPorts()};
    failure.systemError = error;
    const QFileInfo info(path);
    if (error == ENOENT || error == ENXIO || error == ENODEV || !(info.exists() || info.isSymLink()))
        failure.cause = PortFailureCause::NotFound;
    else if (error == EACCES || error == EPERM)
        failure.cause = PortFailureCause::NoPermission;
    else if (error == EBUSY)
        failure.cause = PortFailureCause::Busy;
    else if (error == ENOTTY)
        failure.cause = PortFailureCause::NotASerialPort;
    return failure;
}

void SerialPortLayer::PutBlock(const std::uint8_t *data, std::uint16_t count) {
    // A request is a few dozen bytes and the driver's output buffer is empty between requests, so
    // it goes at once; should the driver take only part, the rest follows as it makes room.
    std::size_t written = 0;
    while (descriptor_ >= 0 && written < count) {
        const ssize_t n = ::write(descriptor_, data + written, count - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd room{descriptor_, POLLOUT, 0};
            ::poll(&room, 1, 1000);
            continue;
        }
        portLost(std::strerror(errno));
    }
}

// The bytes are read out of the driver as they come, into the port's own input buffer, so that a
// reply costs one poll() and one read(): the time between a reply and the next request is the
// device's to spend, not the system calls'.
int SerialPortLayer::WaitForInput(Clock::time_point deadline, const WakeUp &wake) {
    for (;;) {
        if (inputEnd_ > inputStart_)
            return static_cast<int>(inputEnd_ - inputStart_);
        if (descriptor_ < 0 || wake.Raised())
            return 0;
        const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec timeout{static_cast<time_t>(nanoseconds / 1000000000),
                               static_cast<long>(nanoseconds % 1000000000)};
        pollfd watched[2] = {{descriptor_, POLLIN, 0}, {wake.Descriptor(), POLLIN, 0}};
        const int ready = ::ppoll(watched, 2, &timeout, nullptr);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            portLost(std::strerror(errno));
            return 0;
        }
        if (ready == 0)
            return 0;
        // A vanished device, or a far end that hung up, reports itself at once and ever after:
        // the port is closed, and the wait fails like a missing reply.
        if (watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            portLost(watched[0].revents & POLLHUP ? "hang-up" : "error");
            return 0;
        }
        if (!(watched[0].revents & POLLIN))
            continue;
        const ssize_t n = ::read(descriptor_, input_.data(), input_.size());
        if (n > 0) {
            inputStart_ = 0;
            inputEnd_ = static_cast<std::size_t>(n);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            // Readable with nothing to read is the end of the device.
            portLost(n == 0 ? "end of file" : std::strerror(errno));
            return 0;
        }
    }
}

std::uint16_t SerialPortLayer::GetBlock(std::uint8_t *data, std::uint16_t count) {
    const std::size_t got = std::min<std::size_t>(count, inputEnd_ - inputStart_);
    std::copy_n(input_.begin() + static_cast<std::ptrdiff_t>(inputStart_), got, data);
    inputStart_ += got;
    return static_cast<std::uint16_t>(got);
}

void SerialPortLayer::FlushInBuffer() {
    inputStart_ = inputEnd_ = 0;
    if (descriptor_ >= 0)
        ::tcflush(descriptor_, TCIFLUSH);
}
