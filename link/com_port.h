#pragma once

#include "port_description.h"

#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>

// Why a serial port could not be opened, for the front end to put into words.
enum class PortFailureCause {
    NotFound,         // no such device: nothing connected there, or a wrong name
    NoPermission,     // the user may not open it (on Debian: not in the dialout group)
    Busy,             // another program holds it
    Other,            // anything else; systemText has the system's words for it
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
};

// What the programmer link needs of a serial port: open and close it, queue bytes for sending,
// take received bytes out of its input buffer, and be told when bytes have arrived. The real
// implementation is SerialPortLayer; the link never knows which port it talks through.
class ComPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool Open() const = 0;
    // Opens or closes the port. A failed open says why in `failure`.
    virtual bool SetOpen(bool open, PortFailure *failure = nullptr) = 0;

    // Queues the bytes for sending and returns without waiting for them to leave.
    virtual void PutBlock(const std::uint8_t *data, std::uint16_t count) = 0;
    // Takes up to count bytes, oldest first, out of the input buffer; returns how many.
    virtual std::uint16_t GetBlock(std::uint8_t *data, std::uint16_t count) = 0;
    virtual void FlushInBuffer() = 0;
    // Reports bytes that wait in the input buffer but were left there by an earlier
    // notification, so that a wait sees them without new bytes having to arrive.
    virtual void ProcessCommunications() = 0;

signals:
    // Raised after bytes have arrived; count is every byte waiting in the input buffer.
    void TriggerAvail(int count);
    // The device vanished while the port was open (adapter pulled, far end hung up). The port
    // has already been closed.
    void PortLost();
};
