#pragma once

#include "port_description.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

// Which device a COM number opens. The window offers COM1 to COM4 and a command line takes "COMn"
// or a device path; both come here.
//
// COMn opens, in this order of precedence:
//   1. the path in the environment variable ORMIS24_COMn, when it is set and not empty;
//   2. the n-th serial port present, in ComPortOrder;
//   3. /dev/ttyS<n-1>, when fewer than n ports are present.
//
// These functions take the ports present and the environment as arguments, so that a test can
// feed them tables, and need nothing of Qt Serial Port; port_listing.h has the same mapping on
// this machine, now.

// The value of an environment variable, empty when it is not set.
using EnvironmentLookup = std::function<QString(const QString &name)>;

// "ORMIS24_COMn".
QString ComPortVariable(int comNumber);

// n for a name "COMn" (any case, n from 1 to 999), nothing for anything else (a device path).
std::optional<int> ComNumberOf(const QString &portName);

// The ports in the order COM numbers go to them, stable when adapters are plugged in again in
// another order or into other sockets: legacy placeholders left out; USB and ACM adapters first, by
// vendor id, product id, serial number and then device path; then the others by device path, the
// numbers in names compared as numbers (ttyS2 before ttyS10).
QList<SerialPortDescription> ComPortOrder(const QList<SerialPortDescription> &present);

struct ComPortMapping {
    enum class Source {
        Environment, // ORMIS24_COMn names the device
        Present,     // the n-th port present
        Absent,      // fewer than n ports present: /dev/ttyS<n-1>, which may not exist
    };
    int comNumber = 0;
    QString devicePath;
    Source source = Source::Absent;
    // What the device is, when it is one of the ports present.
    std::optional<SerialPortDescription> port;
    friend bool operator==(const ComPortMapping &, const ComPortMapping &) = default;
};

ComPortMapping MapComPort(int comNumber, const QList<SerialPortDescription> &present,
                          const EnvironmentLookup &environment);

// The ports present in COM order, each with the COM number that opens it now.
QList<ListedPort> ListComPorts(const QList<SerialPortDescription> &present,
                               const EnvironmentLookup &environment);

// This process's environment.
EnvironmentLookup ProcessEnvironment();
