#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// What sysfs tells of a Linux tty beyond what Qt Serial Port reports, read from its directory under
// /sys/class/tty.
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
