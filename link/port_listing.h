#pragma once

#include "port_mapping.h"

// The ports present and the COM port mapping on this machine, in this process's environment: what
// port_mapping.h maps, with the ports Qt Serial Port and sysfs report now.

// The serial ports present now, as Qt Serial Port lists them, in its order, legacy placeholders
// included and marked; USB identities Qt could not learn (no udev database) are read from sysfs.
QList<SerialPortDescription> PresentSerialPorts();

// The mapping and the listing of port_mapping.h with the ports present now and the links on this
// machine, for a program that has pinned nothing.
ComPortMapping MapComPort(int comNumber);
QList<ListedPort> ListComPorts();

// The COM number a port named as the user names it stands for: "COMn" (any case), unless a file of
// that name exists (a link "com1" beside the user, made by ormis24-sim --link, say), which is then
// the port, as any other name is: the user meant what is there.
std::optional<int> NamedComNumber(const QString &portName);

// The device path for COMn, or for a port named as the user names it: a COM number through
// MapComPort, anything else taken as the device's path.
QString PortDevicePath(int comNumber);
QString PortDevicePath(const QString &portName);

// What sysfs tells of a tty beyond what Qt reports, read from its directory under /sys/class/tty.
struct TtySysfsFacts {
    bool usb = false;         // its device hangs off a USB interface (usb-serial or usb bus)
    bool placeholder = false; // serial core reports its UART type as unknown (0): no UART behind it
    // From the USB device above it, when there is one.
    QString description;
    QString manufacturer;
    QString serialNumber;
    std::optional<quint16> vendorId;
    std::optional<quint16> productId;
    friend bool operator==(const TtySysfsFacts &, const TtySysfsFacts &) = default;
};
TtySysfsFacts ReadTtySysfs(const QString &ttyClassDirectory);
