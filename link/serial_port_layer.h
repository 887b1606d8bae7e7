#pragma once

#include "com_port.h"
#include "port_listing.h"

#include <array>
#include <functional>
#include <memory>
#include <mutex>

// The serial port of the programmer: 8 data bits, no parity, one stop bit, no flow control, DTR and
// RTS raised where the device has modem lines, held for this process alone, the line's settings put
// back at the close as the open found them. Waits sleep on the port and the session's wake-up
// together. On Linux the port is a terminal (termios, poll(), the driver's low-latency mode while
// the port is open); on Windows a communications device (overlapped I/O,
// WaitForMultipleObjects()). The system's part is in serial_port_layer_posix.cpp and
// serial_port_layer_win32.cpp, the rest is one code.
//
// The port is opened, used and closed by the device session's thread; choosing the port and
// asking what a COM number opens may come from the window's thread meanwhile.
class SerialPortLayer final : public ComPort {
public:
    SerialPortLayer();
    ~SerialPortLayer() override;
    SerialPortLayer(const SerialPortLayer &) = delete;
    SerialPortLayer &operator=(const SerialPortLayer &) = delete;

    // Where the ports present come from: the system's listing (PresentSerialPorts), unless a test
    // gives its own table (null: the system's again).
    using PortLister = std::function<QList<SerialPortDescription>()>;
    void SetPortLister(PortLister lister);
    QList<SerialPortDescription> PortsPresent() const;

    // The port the next open takes, by its COM number or by name as the user names it ("COM2",
    // "/dev/ttyUSB0", or "com1" for a file of that name: NamedComNumber). A new choice takes effect
    // when the port is next opened: an operation keeps the port it started on. A COM number is mapped
    // (port_mapping.h) at every open, so that an adapter plugged in while the program runs is found
    // by the next operation, until it has opened a port present: from then on it is pinned to that
    // device (ComPortPins), wherever it is plugged in, and opens nothing while it is gone.
    void SetComNumber(int comNumber);
    void SetPortName(const QString &portName);
    // The user chose COMn again: it forgets the device it was pinned to and is mapped afresh.
    void ReleasePin(int comNumber);
    // Maps the COM number now and pins it to the port present it gives before the first open, so
    // that every open from now on takes that device; gives the device's path (a port named by its
    // path gives that). A command line does this once, at the start of its run.
    QString PinDevice();
    ComPortPins Pins() const;
    // The line speed of the next open.
    void SetBaud(qint32 baud);
    // The device the port has open, or had open last; empty before the first open.
    QString OpenedDevicePath() const;

    bool Open() const override;
    bool SetOpen(bool open, PortFailure *failure = nullptr) override;
    void PutBlock(const std::uint8_t *data, std::uint16_t count, const WakeUp &wake) override;
    int WaitForInput(Clock::time_point deadline, const WakeUp &wake) override;
    std::uint16_t GetBlock(std::uint8_t *data, std::uint16_t count) override;
    void FlushInBuffer() override;

    // The system's side of an open port: its handle and the settings to put back. Each platform's
    // file defines it.
    struct Device;

private:
    // The system's part.
    bool openDevice(const QString &portName, const QString &path, PortFailure *failure);
    void closePort();
    void portLost(const char *why);
    // Why the open failed, from the system's error code.
    static PortFailureCause causeOf(int error, const QString &path);

    ComPortMapping mapping() const;
    QList<ListedPort> listPorts() const;
    PortFailure openFailure(const QString &portName, const QString &path, int error,
                            const QString &systemText) const;

    std::unique_ptr<Device> device_;
    // What the driver has handed over and the link not yet taken.
    std::array<std::uint8_t, 4096> input_{};
    std::size_t inputStart_ = 0;
    std::size_t inputEnd_ = 0;
    // What names the port and where the ports present come from: guarded, as the window may choose
    // or ask while the session opens.
    PortLister lister_;
    mutable std::mutex names_;
    QString portName_ = QStringLiteral("COM1");
    int comNumber_ = 1;
    ComPortPins pins_;
    QString openedPath_;
    qint32 baud_ = 115200;
};
