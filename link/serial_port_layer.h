#pragma once

#include "com_port.h"
#include "port_listing.h"

#include <functional>

class QSerialPort;

// The serial port of the programmer, on QSerialPort: 8 data bits, no parity, one stop bit,
// no flow control, DTR and RTS raised where the device has modem lines, and the driver's
// low-latency mode while the port is open, where the driver has one.
class SerialPortLayer final : public ComPort {
    Q_OBJECT
public:
    explicit SerialPortLayer(QObject *parent = nullptr);
    ~SerialPortLayer() override;

    // Where the ports present come from: Qt Serial Port's listing, unless a test gives its own
    // table (null: Qt's again).
    using PortLister = std::function<QList<SerialPortDescription>()>;
    void SetPortLister(PortLister lister);
    QList<SerialPortDescription> PortsPresent() const { return lister_(); }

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
    const ComPortPins &Pins() const { return pins_; }
    QString PortName() const { return portName_; }
    // The COM number chosen, or 0 when the port was named by its path.
    int ComNumber() const { return comNumber_; }
    qint32 Baud() const { return baud_; }
    void SetBaud(qint32 baud);
    // The device the next open would take, now.
    QString DevicePath() const;
    // The device the port has open, or had open last; empty before the first open.
    QString OpenedDevicePath() const { return openedPath_; }

    bool Open() const override;
    bool SetOpen(bool open, PortFailure *failure = nullptr) override;
    void PutBlock(const std::uint8_t *data, std::uint16_t count) override;
    std::uint16_t GetBlock(std::uint8_t *data, std::uint16_t count) override;
    void FlushInBuffer() override;
    void ProcessCommunications() override;

private:
    void onPortError(int error);
    void closePort();
    void requestLowLatency();
    void restoreLatency();
    ComPortMapping mapping() const;
    QList<ListedPort> listPorts() const;
    PortFailure openFailure(const QString &path, int error, int savedErrno) const;

    QSerialPort &port_;
    PortLister lister_;
    QString portName_ = QStringLiteral("COM1");
    int comNumber_ = 1;
    ComPortPins pins_;
    QString openedPath_;
    qint32 baud_ = 115200;
    // The driver's serial flags as they were before the open set ASYNC_LOW_LATENCY, when it did.
    std::optional<int> flagsBeforeOpen_;
};
