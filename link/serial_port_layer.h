#pragma once

#include "com_port.h"

class QSerialPort;

// Maps the COM numbers the user picks onto Linux serial devices: COMn is the path in the
// environment variable ORMIS24_COMn when that is set, and /dev/ttyS<n-1> otherwise.
QString PortDevicePath(int comNumber);

// The serial port of the programmer, on QSerialPort: 8 data bits, no parity, one stop bit,
// no flow control, DTR and RTS raised where the device has modem lines.
class SerialPortLayer final : public ComPort {
    Q_OBJECT
public:
    explicit SerialPortLayer(QObject *parent = nullptr);
    ~SerialPortLayer() override;

    int ComNumber() const { return comNumber_; }
    void SetComNumber(int comNumber);
    qint32 Baud() const { return baud_; }
    void SetBaud(qint32 baud);
    QString DevicePath() const { return PortDevicePath(comNumber_); }

    bool Open() const override;
    bool SetOpen(bool open, QString *error = nullptr) override;
    void PutBlock(const std::uint8_t *data, std::uint16_t count) override;
    std::uint16_t GetBlock(std::uint8_t *data, std::uint16_t count) override;
    void FlushInBuffer() override;
    void ProcessCommunications() override;

private:
    void onPortError(int error);
    QString openFailureText(int error, int savedErrno) const;

    QSerialPort &port_;
    int comNumber_ = 1;
    qint32 baud_ = 115200;
};
