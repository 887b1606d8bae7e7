#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// A serial port present in the system, as the port listing describes it.
struct SerialPortDescription {
    QString devicePath;   // "/dev/ttyUSB0"
    QString description;  // the adapter's product name ("FT232R USB UART"); empty for a built-in port
    QString manufacturer; // "FTDI"
    QString serialNumber; // the adapter's own serial number, which stays with it from socket to socket
    std::optional<quint16> vendorId;
    std::optional<quint16> productId;
    bool usb = false;         // a USB serial adapter (ttyUSB) or a modem-class device (ttyACM)
    bool placeholder = false; // a legacy name the kernel keeps with no UART behind it
    friend bool operator==(const SerialPortDescription &, const SerialPortDescription &) = default;
};

// A port present, with the COM number that opens it now: its place in the COM order, or the COMn
// whose ORMIS24_COMn names it; 0 when neither does (its place is mapped elsewhere).
struct ListedPort {
    int comNumber = 0;
    SerialPortDescription port;
    friend bool operator==(const ListedPort &, const ListedPort &) = default;
};
