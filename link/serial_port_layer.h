#pragma once

#include "com_port.h"
#include "port_listing.h"

class QSerialPort;

// The serial port of the programmer, on QSerialPort: 8 data bits, no parity, one stop bit,
// no flow control, DTR and RTS raised where the device has modem lines, and the driver's
// low-latency mode while the port is open, where the driver has one.
class SerialPortLayer final : public ComPort {
    Q_OBJECT
public:
    explicit SerialPortLayer(QObject *parent = nullptr);
    ~SerialPortLayer() override;

    // The port the next open takes, by its COM number or by name ("COM2", "/dev/ttyUSB0"). A new
    // choice takes effect when the port is next opened: an operation keeps the port it started on.
    // A COM number is mapped (port_listing.h) afresh at every open, so that an adapter plugged in
    // while the program runs is found by the next operation.
    void SetComNumber(int comNumber);
    void SetPortName(const QString &portName);
    QString PortName() const { return portName_; }
    // The COM number chosen, or 0 when the port was named by its path.
    int ComNumber() const { return ComNumberOf(portName_).value_or(0); }
    qint32 Baud() const { return baud_; }
    void SetBaud(qint32 baud);
    QString DevicePath() const { return PortDevicePath(portName_); }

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
    PortFailure openFailure(const QString &path, int error, int savedErrno) const;

    QSerialPort &port_;
    QString portName_ = QStringLiteral("COM1");
    qint32 baud_ = 115200;
    // The driver's serial flags as they were before the open set ASYNC_LOW_LATENCY, when it did.
    std::optional<int> flagsBeforeOpen_;
};
