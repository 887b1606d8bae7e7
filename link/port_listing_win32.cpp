#include "port_listing.h"

#include <mutex>
#include <windows.h>
#include <setupapi.h>

namespace {

// The "Ports (COM & LPT)" device class.
const GUID PortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

QString registryText(HKEY key, const wchar_t *name) {
    wchar_t value[256];
    DWORD size = sizeof value - sizeof(wchar_t);
    DWORD type = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE *>(value), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    value[size / sizeof(wchar_t)] = L'\0';
    return QString::fromWCharArray(value).trimmed();
}

QString deviceProperty(HDEVINFO set, SP_DEVINFO_DATA &device, DWORD property) {
    wchar_t value[512];
    DWORD type = 0;
    if (!::SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, reinterpret_cast<BYTE *>(value),
                                             sizeof value - sizeof(wchar_t), nullptr) ||
        type != REG_SZ)
        return {};
    return QString::fromWCharArray(value).trimmed();
}

QString instanceId(HDEVINFO set, SP_DEVINFO_DATA &device) {
    wchar_t value[512];
    if (!::SetupDiGetDeviceInstanceIdW(set, &device, value, std::size(value), nullptr))
        return {};
    return QString::fromWCharArray(value);
}

std::optional<quint16> hexAfter(const QString &id, const QLatin1String &tag) {
    const qsizetype at = id.indexOf(tag, 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    bool ok = false;
    const uint value = id.mid(at + tag.size(), 4).toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return static_cast<quint16>(value);
}

// The USB identity in a device's instance id. "USB\VID_2341&PID_0043\85735313932351D0B1F1": the
// third part is the serial number, unless it holds "&", the system's own name for a device that
// has none. FTDI's driver: "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000", the serial number with the
// letter of the adapter's port behind it.
void readUsbIdentity(const QString &id, SerialPortDescription &port) {
    const QStringList parts = id.split(QLatin1Char('\\'));
    if (parts.size() < 3)
        return;
    const QString bus = parts[0].toUpper();
    port.vendorId = hexAfter(parts[1], QLatin1String("VID_"));
    port.productId = hexAfter(parts[1], QLatin1String("PID_"));
    if (bus == QLatin1String("FTDIBUS")) {
        const QStringList fields = parts[1].split(QLatin1Char('+'));
        if (fields.size() >= 3 && fields[2].size() > 1)
            port.serialNumber = fields[2].chopped(1);
    } else if (!parts[2].contains(QLatin1Char('&'))) {
        port.serialNumber = parts[2];
    }
    port.usb = bus == QLatin1String("USB") || bus == QLatin1String("FTDIBUS") || port.vendorId.has_value();
}

// The ports the system's device list holds: each port's name, what it is and, for a USB adapter,
// its identity.
QList<SerialPortDescription> listedDevices() {
    QList<SerialPortDescription> ports;
    const HDEVINFO set = ::SetupDiGetClassDevsW(&PortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return ports;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        const HKEY key = ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        const QString name = registryText(key, L"PortName");
        ::RegCloseKey(key);
        // The class also holds printer ports.
        if (!ComNumberOf(name))
            continue;
        SerialPortDescription port;
        port.devicePath = name.toUpper();
        port.description = deviceProperty(set, device, SPDRP_DEVICEDESC);
        port.manufacturer = deviceProperty(set, device, SPDRP_MFG);
        readUsbIdentity(instanceId(set, device), port);
        ports << port;
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return ports;
}

// The COM ports the system has made, whatever drivers made them: a port no device list holds (a
// virtual one, or one that wine maps to a Linux device) is still a port.
QStringList serialCommNames() {
    QStringList names;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; ++i) {
        wchar_t valueName[256];
        DWORD valueNameSize = std::size(valueName);
        wchar_t value[64];
        DWORD size = sizeof value - sizeof(wchar_t);
        DWORD type = 0;
        const LONG result = ::RegEnumValueW(key, i, valueName, &valueNameSize, nullptr, &type,
                                            reinterpret_cast<BYTE *>(value), &size);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS || type != REG_SZ)
            continue;
        value[size / sizeof(wchar_t)] = L'\0';
        const QString name = QString::fromWCharArray(value).trimmed().toUpper();
        if (ComNumberOf(name))
            names << name;
    }
    ::RegCloseKey(key);
    return names;
}

} // namespace

QList<SerialPortDescription> PresentSerialPorts() {
    // The window's thread, a device session's and every station of a bench may ask at once.
    static std::mutex listing;
    const std::lock_guard lock(listing);
    QList<SerialPortDescription> ports = listedDevices();
    for (const QString &name : serialCommNames()) {
        const bool known = std::any_of(ports.cbegin(), ports.cend(),
                                       [&](const SerialPortDescription &port) { return port.devicePath == name; });
        if (!known) {
            SerialPortDescription port;
            port.devicePath = name;
            ports << port;
        }
    }
    return ports;
}

std::optional<int> NamedComNumber(const QString &portName) {
    return ComNumberOf(portName);
}
