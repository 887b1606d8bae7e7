#pragma once

#include "com_port.h"

#include <optional>

class QSerialPort;

// Maps the COM numbers the user picks onto Linux serial devices: COMn is the path in the
// environment variable ORMIS24_COMn when that is set, and /dev/ttyS<n-1> otherwise.
QString PortDevicePath(int comNumber);
// A port as the user names it, in the window or on a command line: "COMn" (any case) is mapped as
// above; anything else is taken as the device's path.
QString PortDevicePath(const QString &portName);
// n for a name "COMn" (any case, n from 1), nothing for a device path.
std::optional<int> ComNumberOf(const QString &portName);

// The serial port of the programmer, on QSerialPort: 8 data bits, no parity, one stop bit,
// no flow control, DTR and RTS raised where the device has modem lines.
class SerialPortLayer final : public ComPort {
    Q_OBJECT
public:
    explicit SerialPortLayer(QObject *parent = nullptr);
    ~SerialPortLayer() override;

    // The port the next open takes, by its COM number or by name ("COM2", "/dev/ttyUSB0"). A new
    // choice takes effect when the port is next opened: an operation keeps the port it started on.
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
    PortFailure openFailure(const QString &path, int error, int savedErrno) const;

    QSerialPort &port_;
    QString portName_ = QStringLiteral("COM1");
    qint32 baud_ = 115200;
};
