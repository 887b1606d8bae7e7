#include "serial_port_layer.h"

#include "link_trace.h"

#include <QDir>
#include <algorithm>
#include <optional>
#include <windows.h>

// The communications device open, with its settings as the open found them, to be put back at the
// close. Reads, writes and the wait for the driver's "bytes received" each have an OVERLAPPED of
// their own with a manual-reset event.
struct SerialPortLayer::Device {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::optional<DCB> stateBeforeOpen;
    std::optional<COMMTIMEOUTS> timeoutsBeforeOpen;
    OVERLAPPED read{};
    OVERLAPPED write{};
    OVERLAPPED received{};
    DWORD receivedMask = 0;
    // WaitCommEvent() asked, its event not yet taken. A wait never leaves it asked: wine queues a
    // write behind it.
    bool receivedPending = false;

    Device() {
        read.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        write.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        received.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~Device() {
        ::CloseHandle(read.hEvent);
        ::CloseHandle(write.hEvent);
        ::CloseHandle(received.hEvent);
    }
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;
};

namespace {

// Not a system error: the handle opened, but is no communications device (no DCB to be had).
constexpr int NotACommDevice = -1;

QString systemText(DWORD error) {
    wchar_t *text = nullptr;
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                              FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    QString said = length ? QString::fromWCharArray(text, static_cast<qsizetype>(length)).trimmed()
                          : QStringLiteral("error %1").arg(error);
    ::LocalFree(text);
    return said;
}

// "COM7" is opened as "\\.\COM7", the only form that reaches COM10 and above; a name given in full
// is opened as it is.
QString systemName(const QString &path) {
    return ComNumberOf(path) ? QStringLiteral("\\\\.\\") + path.toUpper() : QDir::toNativeSeparators(path);
}

// The milliseconds from now to the deadline, rounded up so that a wait never ends before it.
DWORD millisecondsUntil(ComPort::Clock::time_point deadline, ComPort::Clock::time_point now) {
    if (deadline <= now)
        return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return static_cast<DWORD>(std::min<long long>(left, MAXDWORD - 1));
}

// Ends the WaitCommEvent() still asked, and takes it, so that nothing of it outlives the wait.
void endReceivedWait(SerialPortLayer::Device &device) {
    if (!device.receivedPending)
        return;
    ::CancelIoEx(device.handle, &device.received);
    DWORD unused = 0;
    ::GetOverlappedResult(device.handle, &device.received, &unused, TRUE);
    device.receivedPending = false;
}

} // namespace

SerialPortLayer::SerialPortLayer() : device_(std::make_unique<Device>()), lister_(PresentSerialPorts) {}

SerialPortLayer::~SerialPortLayer() {
    closePort();
}

bool SerialPortLayer::Open() const {
    return device_->handle != INVALID_HANDLE_VALUE;
}

bool SerialPortLayer::openDevice(const QString &portName, const QString &path, PortFailure *failure) {
    Device &device = *device_;
    auto fail = [&](int error, const QString &text) {
        qCDebug(lcLink).noquote() << "cannot open" << portName << path + ":" << text;
        if (failure) {
            const std::lock_guard lock(names_);
            *failure = openFailure(portName, path, error, text);
        }
        if (device.handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(device.handle);
        device.handle = INVALID_HANDLE_VALUE;
        device.stateBeforeOpen.reset();
        device.timeoutsBeforeOpen.reset();
        return false;
    };
    // No sharing: a port another program holds refuses the open ("access denied"), and while this
    // program holds it, every other open is refused.
    const QString name = systemName(path);
    device.handle = ::CreateFileW(reinterpret_cast<LPCWSTR>(name.utf16()), GENERIC_READ | GENERIC_WRITE, 0,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (device.handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return fail(static_cast<int>(error), systemText(error));
    }
    DCB line{};
    line.DCBlength = sizeof line;
    COMMTIMEOUTS timeouts{};
    if (!::GetCommState(device.handle, &line) || !::GetCommTimeouts(device.handle, &timeouts))
        return fail(NotACommDevice, systemText(::GetLastError()));
    device.stateBeforeOpen = line;
    device.timeoutsBeforeOpen = timeouts;
    qint32 baud = 115200;
    {
        const std::lock_guard lock(names_);
        baud = baud_;
    }
    line.BaudRate = static_cast<DWORD>(baud);
    line.ByteSize = 8;
    line.Parity = NOPARITY;
    line.StopBits = ONESTOPBIT;
    line.fBinary = TRUE;
    line.fParity = FALSE;
    line.fOutxCtsFlow = FALSE;
    line.fOutxDsrFlow = FALSE;
    // The device takes its power-on cue from the modem lines.
    line.fDtrControl = DTR_CONTROL_ENABLE;
    line.fRtsControl = RTS_CONTROL_ENABLE;
    line.fDsrSensitivity = FALSE;
    line.fOutX = FALSE;
    line.fInX = FALSE;
    line.fErrorChar = FALSE;
    line.fNull = FALSE;
    line.fAbortOnError = FALSE;
    if (!::SetCommState(device.handle, &line)) {
        const DWORD error = ::GetLastError();
        return fail(static_cast<int>(error), systemText(error));
    }
    // A read takes what the driver holds and returns at once, however little; the waits are
    // WaitCommEvent()'s, which end at the first byte received.
    COMMTIMEOUTS immediate{};
    immediate.ReadIntervalTimeout = MAXDWORD;
    if (!::SetCommTimeouts(device.handle, &immediate) || !::SetCommMask(device.handle, EV_RXCHAR)) {
        const DWORD error = ::GetLastError();
        return fail(static_cast<int>(error), systemText(error));
    }
    // An adapter whose driver ignores the DCB's lines still gets them raised.
    ::EscapeCommFunction(device.handle, SETDTR);
    ::EscapeCommFunction(device.handle, SETRTS);
    device.receivedPending = false;
    qCDebug(lcLink).noquote() << "opened" << portName << name;
    // Whatever the device sent after the port was last closed belongs to no request of ours.
    FlushInBuffer();
    return true;
}

// The port's settings outlive the program: they are put back as the open found them, for
// whatever opens the port next.
void SerialPortLayer::closePort() {
    Device &device = *device_;
    if (device.handle == INVALID_HANDLE_VALUE)
        return;
    inputStart_ = inputEnd_ = 0;
    endReceivedWait(device);
    if (device.timeoutsBeforeOpen)
        ::SetCommTimeouts(device.handle, &*device.timeoutsBeforeOpen);
    if (device.stateBeforeOpen)
        ::SetCommState(device.handle, &*device.stateBeforeOpen);
    device.timeoutsBeforeOpen.reset();
    device.stateBeforeOpen.reset();
    ::CloseHandle(device.handle);
    device.handle = INVALID_HANDLE_VALUE;
}

void SerialPortLayer::portLost(const char *why) {
    qCDebug(lcLink) << "port lost:" << why;
    // An adapter that is still there gets its settings back; a pulled one refuses, which is no
    // matter.
    closePort();
}

PortFailureCause SerialPortLayer::causeOf(int error, const QString &path) {
    Q_UNUSED(path);
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_NAME:
        return PortFailureCause::NotFound;
    // A COM port held by another program refuses every other open with "access denied" (wine says
    // "lock violation" for a device held in exclusive mode).
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
        return PortFailureCause::Busy;
    case NotACommDevice:
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
        return PortFailureCause::NotASerialPort;
    default:
        return PortFailureCause::Other;
    }
}

void SerialPortLayer::PutBlock(const std::uint8_t *data, std::uint16_t count, const WakeUp &wake) {
    Device &device = *device_;
    // A request is a few dozen bytes: the write ends as soon as the driver has sent them. A line
    // that sends nothing holds it until the wake-up; after that it is given a second more (the
    // deselect at the end of an interrupted operation), then given up.
    std::size_t written = 0;
    while (Open() && written < count) {
        ::ResetEvent(device.write.hEvent);
        DWORD sent = 0;
        if (!::WriteFile(device.handle, data + written, static_cast<DWORD>(count - written), &sent, &device.write)) {
            if (::GetLastError() != ERROR_IO_PENDING)
                return portLost("write failed");
            const HANDLE watched[2] = {device.write.hEvent, wake.NativeHandle()};
            if (::WaitForMultipleObjects(2, watched, FALSE, INFINITE) != WAIT_OBJECT_0 &&
                ::WaitForSingleObject(device.write.hEvent, 1000) != WAIT_OBJECT_0) {
                ::CancelIoEx(device.handle, &device.write);
                ::GetOverlappedResult(device.handle, &device.write, &sent, TRUE);
                qCDebug(lcLink) << "write given up:" << count - written - sent << "bytes not sent";
                return;
            }
            if (!::GetOverlappedResult(device.handle, &device.write, &sent, FALSE))
                return portLost("write failed");
        }
        written += sent;
    }
}

// Bytes are taken out of the driver as they come, into the port's own input buffer. A wait sleeps
// in WaitForMultipleObjects() on the driver's "byte received" and the wake-up together.
int SerialPortLayer::WaitForInput(Clock::time_point deadline, const WakeUp &wake) {
    Device &device = *device_;
    for (;;) {
        if (inputEnd_ > inputStart_)
            return static_cast<int>(inputEnd_ - inputStart_);
        if (!Open() || wake.Raised())
            return 0;
        // What the driver holds now. Only as many bytes as it says it holds are asked for: such a
        // read ends at once on every system (wine's waits for more, whatever the timeouts say).
        COMSTAT status{};
        DWORD errors = 0;
        if (!::ClearCommError(device.handle, &errors, &status)) {
            // A pulled adapter fails every call from then on: the port is closed, and the wait
            // fails like a missing reply.
            portLost(qPrintable(systemText(::GetLastError())));
            return 0;
        }
        if (status.cbInQue > 0) {
            ::ResetEvent(device.read.hEvent);
            DWORD got = 0;
            const DWORD wanted = std::min<DWORD>(status.cbInQue, static_cast<DWORD>(input_.size()));
            if (!::ReadFile(device.handle, input_.data(), wanted, &got, &device.read) &&
                (::GetLastError() != ERROR_IO_PENDING ||
                 !::GetOverlappedResult(device.handle, &device.read, &got, TRUE))) {
                portLost(qPrintable(systemText(::GetLastError())));
                return 0;
            }
            inputStart_ = 0;
            inputEnd_ = got;
            continue;
        }
        if (!device.receivedPending) {
            ::ResetEvent(device.received.hEvent);
            device.receivedMask = 0;
            if (::WaitCommEvent(device.handle, &device.receivedMask, &device.received))
                continue;
            if (::GetLastError() != ERROR_IO_PENDING) {
                portLost(qPrintable(systemText(::GetLastError())));
                return 0;
            }
            device.receivedPending = true;
            // A byte that came between the look and the wait may have spent its event already.
            if (::ClearCommError(device.handle, &errors, &status) && status.cbInQue > 0)
                continue;
        }
        const HANDLE watched[2] = {device.received.hEvent, wake.NativeHandle()};
        const DWORD woken = ::WaitForMultipleObjects(2, watched, FALSE, millisecondsUntil(deadline, Now()));
        if (woken == WAIT_OBJECT_0) {
            device.receivedPending = false;
            DWORD unused = 0;
            // A wait the driver ended early (wine ends it when the port's status is asked for) is
            // no loss of the port: the next look tells.
            if (!::GetOverlappedResult(device.handle, &device.received, &unused, FALSE) &&
                ::GetLastError() != ERROR_OPERATION_ABORTED) {
                portLost(qPrintable(systemText(::GetLastError())));
                return 0;
            }
            continue;
        }
        if (woken == WAIT_TIMEOUT && Now() < deadline)
            continue;
        endReceivedWait(device);
        if (woken != WAIT_OBJECT_0 + 1 && woken != WAIT_TIMEOUT)
            portLost(qPrintable(systemText(::GetLastError())));
        return 0;
    }
}

void SerialPortLayer::FlushInBuffer() {
    inputStart_ = inputEnd_ = 0;
    if (Open())
        ::PurgeComm(device_->handle, PURGE_RXCLEAR);
}
