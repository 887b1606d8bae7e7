#include "port_mapping.h"

#include <QFileInfo>
#include <algorithm>
#include <tuple>

namespace {

// Above this COMn is no COM number but a name; ComNumberOf takes up to three digits.
constexpr int HighestComNumber = 999;

// Device names compared with their runs of digits as numbers: /dev/ttyS2 before /dev/ttyS10.
bool naturalLess(const QString &a, const QString &b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            const qsizetype startA = i, startB = j;
            while (i < a.size() && a[i].isDigit())
                ++i;
            while (j < b.size() && b[j].isDigit())
                ++j;
            const qulonglong numberA = a.mid(startA, i - startA).toULongLong();
            const qulonglong numberB = b.mid(startB, j - startB).toULongLong();
            if (numberA != numberB)
                return numberA < numberB;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    if (a.size() - i != b.size() - j)
        return a.size() - i < b.size() - j;
    return a < b;
}

// USB adapters by what they are, which does not change when they are plugged in again; the device
// path, which may, decides only between adapters that cannot be told apart.
bool comOrderLess(const SerialPortDescription &a, const SerialPortDescription &b) {
    if (a.usb != b.usb)
        return a.usb;
    if (a.usb) {
        const auto identity = [](const SerialPortDescription &port) {
            return std::tie(port.vendorId, port.productId, port.serialNumber);
        };
        if (identity(a) != identity(b))
            return identity(a) < identity(b);
    }
    return naturalLess(a.devicePath, b.devicePath);
}

// The place in `ports` of the device a pin holds on to. Adapters of makers that never set serial
// numbers apart may share one; of the ports that are the pinned device, the one under the name it
// had is taken, else the first in COM order.
std::optional<qsizetype> pinnedPlace(const QList<SerialPortDescription> &ports,
                                     const SerialPortDescription &pinned) {
    std::optional<qsizetype> found;
    for (qsizetype i = 0; i < ports.size(); ++i) {
        if (!SameDevice(pinned, ports[i]))
            continue;
        if (ports[i].devicePath == pinned.devicePath)
            return i;
        if (!found)
            found = i;
    }
    return found;
}

// A path named by ORMIS24_COMn, with where its links lead: a /dev/serial/by-id name stands for the
// tty it points to, which is how the ports present are listed.
struct NamedPath {
    QString path;
    QString target; // empty: no link known, or nothing there

    NamedPath(const QString &named, const LinkResolver &links)
        : path(named), target(links ? links(named) : QString()) {}
    bool leadsTo(const SerialPortDescription &port) const {
        return port.devicePath == path || (!target.isEmpty() && port.devicePath == target);
    }
};

} // namespace

bool SameDevice(const SerialPortDescription &pinned, const SerialPortDescription &port) {
    const auto identity = [](const SerialPortDescription &p) {
        return std::tie(p.usb, p.vendorId, p.productId, p.serialNumber);
    };
    if (identity(pinned) != identity(port))
        return false;
    return (pinned.usb && !pinned.serialNumber.isEmpty()) || pinned.devicePath == port.devicePath;
}

void ComPortPins::Pin(const ComPortMapping &mapping) {
    const bool present =
        mapping.source == ComPortMapping::Source::Present || mapping.source == ComPortMapping::Source::Pinned;
    // A pinned device found under a new name is remembered under that name, so that a message
    // about it later names it as it was last seen.
    if (present && mapping.port)
        pins_.insert(mapping.comNumber, *mapping.port);
}

void ComPortPins::Release(int comNumber) {
    pins_.remove(comNumber);
}

std::optional<SerialPortDescription> ComPortPins::PinnedDevice(int comNumber) const {
    const auto it = pins_.constFind(comNumber);
    if (it == pins_.cend())
        return std::nullopt;
    return *it;
}

QString ComPortVariable(int comNumber) {
    return QStringLiteral("ORMIS24_COM%1").arg(comNumber);
}

// Read character by character rather than with a QRegularExpression: the device session's thread
// asks this when it opens the port, and a regular expression matched on a thread leaves it a
// thread-local matching stack, whose destructor at the thread's end crashes in the Windows build of
// Qt (mingw-w64), after which the program cannot exit.
std::optional<int> ComNumberOf(const QString &portName) {
    if (portName.size() < 4 || portName.size() > 6 ||
        !portName.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        return std::nullopt;
    int number = 0;
    for (qsizetype i = 3; i < portName.size(); ++i) {
        const QChar c = portName.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9') || (i == 3 && c == QLatin1Char('0')))
            return std::nullopt;
        number = number * 10 + (c.unicode() - '0');
    }
    return number;
}

QList<SerialPortDescription> ComPortOrder(const QList<SerialPortDescription> &present,
                                          ComNumbering numbering) {
    QList<SerialPortDescription> ports;
    std::copy_if(present.cbegin(), present.cend(), std::back_inserter(ports),
                 [](const SerialPortDescription &port) { return !port.placeholder; });
    if (numbering == ComNumbering::System)
        std::stable_sort(ports.begin(), ports.end(), [](const auto &a, const auto &b) {
            return naturalLess(a.devicePath.toUpper(), b.devicePath.toUpper());
        });
    else
        std::stable_sort(ports.begin(), ports.end(), comOrderLess);
    return ports;
}

QStringList UsbPortPaths(const QList<SerialPortDescription> &present, ComNumbering numbering) {
    QStringList paths;
    for (const SerialPortDescription &port : ComPortOrder(present, numbering))
        if (port.usb)
            paths << port.devicePath;
    return paths;
}

ComPortMapping MapComPort(int comNumber, const QList<SerialPortDescription> &present,
                          const EnvironmentLookup &environment, const ComPortPins &pins,
                          const LinkResolver &links, ComNumbering numbering) {
    const QList<SerialPortDescription> ports = ComPortOrder(present, numbering);
    ComPortMapping mapping;
    mapping.comNumber = comNumber;
    const QString variable = environment(ComPortVariable(comNumber));
    if (!variable.isEmpty()) {
        mapping.source = ComPortMapping::Source::Environment;
        mapping.devicePath = variable;
        const NamedPath named(variable, links);
        const auto it = std::find_if(ports.cbegin(), ports.cend(),
                                     [&](const SerialPortDescription &port) { return named.leadsTo(port); });
        if (it != ports.cend())
            mapping.port = *it;
        return mapping;
    }
    if (const std::optional<SerialPortDescription> pinned = pins.PinnedDevice(comNumber)) {
        if (const std::optional<qsizetype> place = pinnedPlace(ports, *pinned)) {
            mapping.source = ComPortMapping::Source::Pinned;
            mapping.port = ports[*place];
        } else {
            mapping.source = ComPortMapping::Source::PinnedGone;
            mapping.port = *pinned;
        }
        mapping.devicePath = mapping.port->devicePath;
        return mapping;
    }
    if (numbering == ComNumbering::System) {
        // The system's COMn, whether or not it lists it: a port it does not list may still open.
        const auto it = std::find_if(ports.cbegin(), ports.cend(), [&](const SerialPortDescription &port) {
            return ComNumberOf(port.devicePath) == comNumber;
        });
        mapping.source =
            it != ports.cend() ? ComPortMapping::Source::Present : ComPortMapping::Source::Absent;
        if (it != ports.cend())
            mapping.port = *it;
        mapping.devicePath = QStringLiteral("COM%1").arg(comNumber);
        return mapping;
    }
    if (comNumber >= 1 && comNumber <= ports.size()) {
        mapping.source = ComPortMapping::Source::Present;
        mapping.port = ports[comNumber - 1];
        mapping.devicePath = mapping.port->devicePath;
        return mapping;
    }
    mapping.source = ComPortMapping::Source::Absent;
    mapping.devicePath = QStringLiteral("/dev/ttyS%1").arg(comNumber - 1);
    return mapping;
}

QList<ListedPort> ListComPorts(const QList<SerialPortDescription> &present,
                               const EnvironmentLookup &environment, const ComPortPins &pins,
                               const LinkResolver &links, ComNumbering numbering) {
    const QList<SerialPortDescription> ports = ComPortOrder(present, numbering);
    // The COM numbers the environment maps, with the device each names.
    QList<std::pair<int, NamedPath>> named;
    for (int n = 1; n <= HighestComNumber; ++n) {
        const QString path = environment(ComPortVariable(n));
        if (!path.isEmpty())
            named.append({n, NamedPath(path, links)});
    }
    // The COM numbers a pin holds, with the place of the port each holds (-1: the device is gone);
    // a variable wins over a pin.
    QList<std::pair<int, qsizetype>> held;
    for (const int n : pins.ComNumbers()) {
        if (environment(ComPortVariable(n)).isEmpty())
            held.append({n, pinnedPlace(ports, *pins.PinnedDevice(n)).value_or(-1)});
    }
    const auto taken = [&](int n) {
        return std::any_of(named.cbegin(), named.cend(),
                           [n](const auto &entry) { return entry.first == n; }) ||
               std::any_of(held.cbegin(), held.cend(), [n](const auto &entry) { return entry.first == n; });
    };
    QList<ListedPort> listed;
    for (qsizetype i = 0; i < ports.size(); ++i) {
        ListedPort entry{0, ports[i]};
        // The lowest of the COM numbers that open this port.
        const auto offer = [&entry](int n) {
            if (entry.comNumber == 0 || n < entry.comNumber)
                entry.comNumber = n;
        };
        const int place = numbering == ComNumbering::System ? ComNumberOf(ports[i].devicePath).value_or(0)
                                                            : static_cast<int>(i + 1);
        if (place >= 1 && place <= HighestComNumber && !taken(place))
            offer(place);
        for (const auto &[n, path] : named) {
            if (path.leadsTo(ports[i]))
                offer(n);
        }
        for (const auto &[n, heldPlace] : held) {
            if (heldPlace == i)
                offer(n);
        }
        listed << entry;
    }
    return listed;
}

EnvironmentLookup ProcessEnvironment() {
    return [](const QString &name) { return qEnvironmentVariable(name.toLocal8Bit().constData()); };
}

LinkResolver FileSystemLinks() {
    return [](const QString &path) { return QFileInfo(path).canonicalFilePath(); };
}
