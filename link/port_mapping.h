#pragma once

#include "port_description.h"

#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>

// Which device a COM number opens. The window offers COM1 to COM4 and a command line takes "COMn"
// or a device path; both come here.
//
// COMn opens, in this order of precedence:
//   1. the path in the environment variable ORMIS24_COMn, when it is set and not empty;
//   2. the device COMn is pinned to (ComPortPins): the port present it opened before in this run;
//   3. the n-th serial port present, in ComPortOrder; on Windows the port the system itself calls
//      COMn (ComNumbering);
//   4. /dev/ttyS<n-1>, when fewer than n ports are present; on Windows the system's COMn, present
//      or not.
//
// These functions take the ports present, the environment, the pins and the symbolic links as
// arguments, so that a test can feed them tables, and need nothing of Qt Serial Port;
// port_listing.h has the same mapping on this machine, now.

// The value of an environment variable, empty when it is not set.
using EnvironmentLookup = std::function<QString(const QString &name)>;
// The path a path leads to through its symbolic links ("/dev/serial/by-id/usb-FTDI_..." to
// "/dev/ttyUSB0"); empty when nothing is there. An empty resolver takes every path as written.
using LinkResolver = std::function<QString(const QString &path)>;

// "ORMIS24_COMn".
QString ComPortVariable(int comNumber);

// Who gives the ports present their COM numbers. Linux names serial ports after their driver
// (ttyUSB0, ttyACM1, ttyS0), and the program numbers them itself, in ComPortOrder. Windows has
// numbered every port already, and keeps an adapter's number when it is plugged in again: there COMn
// is the system's COMn, the name every other program and the Device Manager show.
enum class ComNumbering { InOrder, System };
#ifdef _WIN32
inline constexpr ComNumbering NativeComNumbering = ComNumbering::System;
#else
inline constexpr ComNumbering NativeComNumbering = ComNumbering::InOrder;
#endif

// n for a name "COMn" (any case, n from 1 to 999), nothing for anything else (a device path).
std::optional<int> ComNumberOf(const QString &portName);

// The ports in the order COM numbers go to them, stable when adapters are plugged in again in
// another order or into other sockets: legacy placeholders left out; USB and ACM adapters first, by
// vendor id, product id, serial number and then device path; then the others by device path, the
// numbers in names compared as numbers (ttyS2 before ttyS10). Numbered by the system, they are
// in the order of their numbers.
QList<SerialPortDescription> ComPortOrder(const QList<SerialPortDescription> &present,
                                          ComNumbering numbering = NativeComNumbering);

// The ports "-p all" takes for stations: the USB and ACM adapters present, in ComPortOrder, by
// device path. Built-in ports are left out: a programmer is always on a USB adapter, and a built-in
// ttyS port with nothing behind it would only cost a station its "no connection" wait.
QStringList UsbPortPaths(const QList<SerialPortDescription> &present,
                         ComNumbering numbering = NativeComNumbering);

struct ComPortMapping {
    enum class Source {
        Environment, // ORMIS24_COMn names the device
        Present,     // the n-th port present
        Absent,      // fewer than n ports present: /dev/ttyS<n-1> (the system's COMn), which may not exist
        Pinned,      // the device COMn is pinned to, present (perhaps under another name)
        PinnedGone,  // the device COMn is pinned to is not present: nothing may be opened for COMn
    };
    int comNumber = 0;
    QString devicePath; // for PinnedGone the path the pinned device had when it was last seen
    Source source = Source::Absent;
    // What the device is, when it is one of the ports present; for PinnedGone the pinned device as
    // it was last seen.
    std::optional<SerialPortDescription> port;
    friend bool operator==(const ComPortMapping &, const ComPortMapping &) = default;
};

// Whether a port present is the device pinned. An adapter with a serial number is known by its
// vendor id, product id and serial number wherever it is plugged in and whatever name it gets; any
// other port by those and its device path, the one thing that tells two such adapters of one model
// apart while they stay plugged in.
bool SameDevice(const SerialPortDescription &pinned, const SerialPortDescription &port);

// The devices COM numbers have opened in a run of the program. Once COMn has opened a port present
// it keeps meaning that device: an adapter plugged in later that sorts before it in ComPortOrder
// does not take its number, so that the pages of a Write never go to another device than the
// operation before. A pin ends when the user chooses the port again (Release), or with the program.
class ComPortPins {
public:
    // COMn has opened what `mapping` gives: a port present, found by its place or by its pin, holds
    // COMn from now on. A path named by ORMIS24_COMn and the /dev/ttyS<n-1> fallback pin nothing.
    void Pin(const ComPortMapping &mapping);
    void Release(int comNumber);
    std::optional<SerialPortDescription> PinnedDevice(int comNumber) const;
    QList<int> ComNumbers() const { return pins_.keys(); }

private:
    QMap<int, SerialPortDescription> pins_;
};

ComPortMapping MapComPort(int comNumber, const QList<SerialPortDescription> &present,
                          const EnvironmentLookup &environment, const ComPortPins &pins = {},
                          const LinkResolver &links = {}, ComNumbering numbering = NativeComNumbering);

// The ports present in COM order, each with the COM number that opens it now.
QList<ListedPort> ListComPorts(const QList<SerialPortDescription> &present,
                               const EnvironmentLookup &environment, const ComPortPins &pins = {},
                               const LinkResolver &links = {}, ComNumbering numbering = NativeComNumbering);

// This process's environment.
EnvironmentLookup ProcessEnvironment();
// This machine's symbolic links, as they are now.
LinkResolver FileSystemLinks();
