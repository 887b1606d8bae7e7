#pragma once

#include "port_mapping.h"

// The ports present on this machine: what port_mapping.h maps and lists, as the system reports them
// now. On Linux from Qt Serial Port and sysfs, on Windows from the system's device list.

// The serial ports present now, legacy placeholders included and marked. Safe to call from any
// thread: the system's listing is asked by one thread at a time.
QList<SerialPortDescription> PresentSerialPorts();

// The COM number a port named as the user names it stands for: "COMn" (any case). On Linux a file
// of that name wins (a link "com1" beside the user, made by ormis24-sim --link, say), which is then
// the port, as any other name is: the user meant what is there. On Windows COMn is always the
// system's port: no file may have such a name.
std::optional<int> NamedComNumber(const QString &portName);
