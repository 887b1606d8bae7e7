#include "port_listing.h"
#include "tty_sysfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <mutex>

namespace {

QString readAttribute(const QString &directory, const char *name) {
    QFile file(directory + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

std::optional<quint16> readHexAttribute(const QString &directory, const char *name) {
    bool ok = false;
    const uint value = readAttribute(directory, name).toUInt(&ok, 16);
    if (!ok || value > 0xFFFF)
        return std::nullopt;
    return static_cast<quint16>(value);
}

} // namespace

TtySysfsFacts ReadTtySysfs(const QString &ttyClassDirectory) {
    TtySysfsFacts facts;
    // Serial core gives each port it registers a "type" attribute, the UART type TIOCGSERIAL
    // reports. The kernel registers ttyS0 to ttyS3 (or as many as 8250.nr_uarts says) whether or not
    // a UART answers at their addresses; those without one have type 0, "unknown", and cannot
    // carry a byte. Reading sysfs, unlike opening the port for TIOCGSERIAL, needs no access to the
    // device and does not raise its modem lines.
    facts.placeholder = readAttribute(ttyClassDirectory, "type") == QLatin1String("0");

    const QString device = QFileInfo(ttyClassDirectory + QStringLiteral("/device")).canonicalFilePath();
    if (device.isEmpty())
        return facts;
    const QString bus =
        QFileInfo(QFileInfo(device + QStringLiteral("/subsystem")).canonicalFilePath()).fileName();
    // usb-serial drivers (ttyUSB) sit on their own bus below the USB interface; cdc-acm (ttyACM)
    // sits on the USB interface itself.
    facts.usb = bus == QLatin1String("usb-serial") || bus == QLatin1String("usb");
    if (!facts.usb)
        return facts;
    // The USB device that carries the interface holds the identity.
    QDir directory(device);
    for (int level = 0; level < 4; ++level) {
        if (QFileInfo::exists(directory.filePath(QStringLiteral("idVendor")))) {
            const QString path = directory.path();
            facts.vendorId = readHexAttribute(path, "idVendor");
            facts.productId = readHexAttribute(path, "idProduct");
            facts.serialNumber = readAttribute(path, "serial");
            facts.description = readAttribute(path, "product");
            facts.manufacturer = readAttribute(path, "manufacturer");
            break;
        }
        if (!directory.cdUp())
            break;
    }
    return facts;
}

QList<SerialPortDescription> PresentSerialPorts() {
    // Qt Serial Port lists through libudev, whose context is not to be shared between threads: the
    // window's thread, a device session's and every station of a bench may ask at once.
    static std::mutex listing;
    QList<QSerialPortInfo> infos;
    {
        const std::lock_guard lock(listing);
        infos = QSerialPortInfo::availablePorts();
    }
    QList<SerialPortDescription> ports;
    for (const QSerialPortInfo &info : infos) {
        SerialPortDescription port;
        port.devicePath = info.systemLocation();
        port.description = info.description();
        port.manufacturer = info.manufacturer();
        port.serialNumber = info.serialNumber();
        if (info.hasVendorIdentifier())
            port.vendorId = info.vendorIdentifier();
        if (info.hasProductIdentifier())
            port.productId = info.productIdentifier();

        // Qt 6.4 asks about a UART only when the tty's parent device is bound to "serial8250".
        // Newer kernels put serial core's own port device (driver "port") between the two, and
        // PNP ports were bound to "serial" before that, so Qt lists every ttyS the kernel
        // registers, UART or not. Qt takes the USB identity from the udev database, which a
        // machine without udevd (a container) does not have.
        const TtySysfsFacts facts = ReadTtySysfs(QStringLiteral("/sys/class/tty/") + info.portName());
        port.placeholder = facts.placeholder;
        port.usb = facts.usb || info.portName().startsWith(QLatin1String("ttyUSB")) ||
                   info.portName().startsWith(QLatin1String("ttyACM"));
        if (!port.vendorId && !port.productId) {
            port.vendorId = facts.vendorId;
            port.productId = facts.productId;
        }
        if (port.serialNumber.isEmpty())
            port.serialNumber = facts.serialNumber;
        if (port.description.isEmpty())
            port.description = facts.description;
        if (port.manufacturer.isEmpty())
            port.manufacturer = facts.manufacturer;
        ports << port;
    }
    return ports;
}

std::optional<int> NamedComNumber(const QString &portName) {
    const QFileInfo file(portName);
    // A link that leads nowhere is still the user's file: opening it says so, where COMn would
    // quietly open some other device.
    if (file.exists() || file.isSymLink())
        return std::nullopt;
    return ComNumberOf(portName);
}
