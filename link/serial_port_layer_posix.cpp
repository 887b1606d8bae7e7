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

// The terminal open, with what the open changed, to be put back at the close.
struct SerialPortLayer::Device {
    int descriptor = -1;
    // The driver's serial flags as they were before the open set low latency, when it did.
    std::optional<int> flagsBeforeOpen;
    // The line's modes as the open found them.
    std::optional<termios> modesBeforeOpen;
};

namespace {

// The driver's serial flags (TIOCGSERIAL, TIOCSSERIAL), which hold its low-latency mode.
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

// A USB serial adapter holds what it receives until its buffer fills or its latency timer runs
// out, 16 ms on an FTDI chip as it comes: a reply of a few dozen bytes always waits for the timer,
// which makes every exchange of a 64 KiB Read five times as long as the line needs. In
// low-latency mode the FTDI driver sets the timer to 1 ms; drivers that have nothing to tune take
// the flag and change nothing. A driver without serial settings (a pseudo-terminal) has no flags,
// and one may refuse the change; the port then works as it is, and nothing is said.
void requestLowLatency(SerialPortLayer::Device &device) {
    const std::optional<int> flags = readDriverFlags(device.descriptor);
    if (!flags) {
        qCDebug(lcLink) << "no serial settings for low latency:" << std::strerror(errno);
        return;
    }
    if (*flags & ASYNC_LOW_LATENCY)
        return;
    if (!writeDriverFlags(device.descriptor, *flags | ASYNC_LOW_LATENCY)) {
        qCDebug(lcLink) << "low latency refused:" << std::strerror(errno);
        return;
    }
    device.flagsBeforeOpen = *flags;
    qCDebug(lcLink) << "low latency on";
}

void restoreLatency(SerialPortLayer::Device &device) {
    if (!device.flagsBeforeOpen)
        return;
    const int before = *device.flagsBeforeOpen;
    device.flagsBeforeOpen.reset();
    const std::optional<int> flags = readDriverFlags(device.descriptor);
    if (!flags)
        return;
    if (!writeDriverFlags(device.descriptor, (*flags & ~ASYNC_LOW_LATENCY) | (before & ASYNC_LOW_LATENCY)))
        qCDebug(lcLink) << "low latency not put back:" << std::strerror(errno);
}

} // namespace

SerialPortLayer::SerialPortLayer() : device_(std::make_unique<Device>()), lister_(PresentSerialPorts) {}

SerialPortLayer::~SerialPortLayer() {
    closePort();
}

bool SerialPortLayer::Open() const {
    return device_->descriptor >= 0;
}

bool SerialPortLayer::openDevice(const QString &portName, const QString &path, PortFailure *failure) {
    auto fail = [&](int error, const QString &text) {
        qCDebug(lcLink).noquote() << "cannot open" << portName << path + ":" << text;
        if (failure) {
            const std::lock_guard lock(names_);
            *failure = openFailure(portName, path, error, text);
        }
        if (device_->descriptor >= 0)
            ::close(device_->descriptor);
        device_->descriptor = -1;
        device_->modesBeforeOpen.reset();
        return false;
    };
    // A name without a folder is a file beside the user (a link "com1" that ormis24-sim --link
    // made, say), as the system takes it; the bare name of a device is not looked for under /dev.
    const QByteArray device = QFile::encodeName(path);
    device_->descriptor = ::open(device.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (device_->descriptor < 0)
        return fail(errno, systemText(errno));
    // One program at a time on the port: a second copy of this one, or any program that locks
    // the device the same way, finds it held. TIOCEXCL keeps out whatever does not lock, where
    // the user is no administrator.
    if (::flock(device_->descriptor, LOCK_EX | LOCK_NB) != 0)
        return fail(EBUSY, systemText(EBUSY));
    termios line{};
    if (::tcgetattr(device_->descriptor, &line) != 0)
        return fail(errno, systemText(errno));
    device_->modesBeforeOpen = line;
    ::ioctl(device_->descriptor, TIOCEXCL);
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
    if (::tcsetattr(device_->descriptor, TCSANOW, &line) != 0)
        return fail(errno, systemText(errno));
    qCDebug(lcLink).noquote() << "opened" << portName << path;
    // The device takes its power-on cue from the modem lines. A pseudo-terminal or an adapter
    // without them refuses this, which is no reason to give up the port.
    const int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(device_->descriptor, TIOCMBIS, &lines);
    requestLowLatency(*device_);
    // Whatever the device sent after the port was last closed belongs to no request of ours.
    FlushInBuffer();
    return true;
}

// The port's settings outlive the program: they are put back as the open found them, for
// whatever opens the port next.
void SerialPortLayer::closePort() {
    if (device_->descriptor < 0)
        return;
    restoreLatency(*device_);
    inputStart_ = inputEnd_ = 0;
    if (device_->modesBeforeOpen)
        ::tcsetattr(device_->descriptor, TCSANOW, &*device_->modesBeforeOpen);
    device_->modesBeforeOpen.reset();
    ::ioctl(device_->descriptor, TIOCNXCL);
    ::close(device_->descriptor);
    device_->descriptor = -1;
}

void SerialPortLayer::portLost(const char *why) {
    qCDebug(lcLink) << "port lost:" << why;
    // An adapter that is still there (the far end hung up) gets its mode back; a pulled one
    // refuses, which is no matter.
    closePort();
}

PortFailureCause SerialPortLayer::causeOf(int error, const QString &path) {
    const QFileInfo info(path);
    if (error == ENOENT || error == ENXIO || error == ENODEV || !(info.exists() || info.isSymLink()))
        return PortFailureCause::NotFound;
    if (error == EACCES || error == EPERM)
        return PortFailureCause::NoPermission;
    if (error == EBUSY)
        return PortFailureCause::Busy;
    if (error == ENOTTY)
        return PortFailureCause::NotASerialPort;
    return PortFailureCause::Other;
}

void SerialPortLayer::PutBlock(const std::uint8_t *data, std::uint16_t count, const WakeUp &wake) {
    // A request is a few dozen bytes and the driver's output buffer is empty between requests, so
    // it goes at once; should the driver take only part, the rest follows as it makes room. A line
    // that never makes room (a far end that reads nothing) holds the request until the wake-up.
    std::size_t written = 0;
    while (device_->descriptor >= 0 && written < count) {
        const ssize_t n = ::write(device_->descriptor, data + written, count - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            if (wake.Raised()) {
                qCDebug(lcLink) << "write given up:" << count - written << "bytes not sent";
                return;
            }
            pollfd watched[2] = {{device_->descriptor, POLLOUT, 0}, {wake.NativeHandle(), POLLIN, 0}};
            ::poll(watched, 2, -1);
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
        if (device_->descriptor < 0 || wake.Raised())
            return 0;
        const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec timeout{static_cast<time_t>(nanoseconds / 1000000000),
                               static_cast<long>(nanoseconds % 1000000000)};
        pollfd watched[2] = {{device_->descriptor, POLLIN, 0}, {wake.NativeHandle(), POLLIN, 0}};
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
        const ssize_t n = ::read(device_->descriptor, input_.data(), input_.size());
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

void SerialPortLayer::FlushInBuffer() {
    inputStart_ = inputEnd_ = 0;
    if (device_->descriptor >= 0)
        ::tcflush(device_->descriptor, TCIFLUSH);
}
