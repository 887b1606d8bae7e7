#pragma once

#include "port_description.h"

#include "wake_up.h"

#include <QList>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>

// Why a serial port could not be opened, for the front end to put into words.
enum class PortFailureCause {
    NotFound,         // no such device: nothing connected there, or a wrong name
    NoPermission,     // the user may not open it (on Debian: not in the dialout group)
    Busy,             // another program holds it
    NotASerialPort,   // it opened, but it is no terminal: a file, /dev/null, a disk
    Other,            // anything else; systemError and systemText have the system's word for it
    PinnedDeviceGone, // the device the COM number is pinned to is not present; nothing was opened
};

struct PortFailure {
    PortFailureCause cause = PortFailureCause::Other;
    QString portName;   // as the user named it: "COM1" or a device path
    QString devicePath; // the device that was to be opened
    QString systemText;
    // The ports present when the open failed, in COM order, so that the user can be told which
    // to choose or map instead.
    QList<ListedPort> portsPresent;
    // PinnedDeviceGone: the device the COM number is pinned to, as it was last seen.
    std::optional<SerialPortDescription> pinnedDevice = std::nullopt;
    int systemError = 0; // the errno behind systemText
};

// What the programmer link needs of a serial port: open and close it, hand bytes to the driver,
// sleep until received bytes wait in its input buffer, and take them out or drop them. The real
// implementation is SerialPortLayer; the tests have one in memory with the simulator's device
// behind it. The link never knows which port it talks through.
class ComPort {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~ComPort() = default;

    virtual bool Open() const = 0;
    // Opens or closes the port. A failed open says why in `failure`.
    virtual bool SetOpen(bool open, PortFailure *failure = nullptr) = 0;

    // Hands the bytes to the driver for sending and returns without waiting for them to leave. Should
    // the driver have no room for them, it waits for room until `wake` is raised, and then gives up
    // what it has not handed over.
    virtual void PutBlock(const std::uint8_t *data, std::uint16_t count, const WakeUp &wake) = 0;
    // Sleeps until received bytes wait in the input buffer, the deadline passes, the port is lost
    // (it is then closed) or `wake` is raised; returns how many bytes wait: none for the others.
    virtual int WaitForInput(Clock::time_point deadline, const WakeUp &wake) = 0;
    // Takes up to count bytes, oldest first, out of the input buffer without waiting; returns how
    // many.
    virtual std::uint16_t GetBlock(std::uint8_t *data, std::uint16_t count) = 0;
    virtual void FlushInBuffer() = 0;
    // The clock the link reads its deadlines from: the system's, or a test's own.
    virtual Clock::time_point Now() const { return Clock::now(); }
};
