#pragma once

#include "link/programmer_link.h"
#include "link/serial_port_layer.h"
#include "operation_request.h"
#include "operations/chip_operations.h"

#include <QThread>
#include <functional>
#include <memory>

// One programmer on one serial port: the port, the link with its wake-up, the chip operations and
// the thread they run on, put together here and nowhere else. The way in is a request, a value: it
// runs on the session's thread, after any posted before it, and its result comes back once. What an
// operation shows and asks on the way goes to the panel, from the session's thread. The way out is
// the wake-up: raised from any thread, it ends the operation under way at once, the orderly way, and
// every one posted after it as Interrupted, for the rest of the session.
class DeviceSession {
public:
    explicit DeviceSession(OperatorPanel &panel);
    // Lets the operation under way end first (raise the wake-up to hurry it); requests still waiting
    // behind it are dropped, their results never given.
    ~DeviceSession();
    DeviceSession(const DeviceSession &) = delete;
    DeviceSession &operator=(const DeviceSession &) = delete;

    // The port the operations open: which one and at what speed, chosen from the front end's thread
    // (SerialPortLayer guards its names); a choice takes effect when the port is next opened.
    SerialPortLayer &Port() { return port_; }
    const SerialPortLayer &Port() const { return port_; }
    WakeUp &Wake() { return link_.Wake(); }
    bool Abandoned() const { return link_.Abandoned(); }

    // Runs the request on the session's thread and hands its result to `done` there.
    using Done = std::function<void(OperationResult result)>;
    void Post(OperationRequest request, Done done);
    // Runs the request on the session's thread and waits for its result. Not from that thread.
    OperationResult Run(OperationRequest request);

private:
    SerialPortLayer port_;
    ProgrammerLink link_;
    ChipOperations operations_;
    // Started by Qt, so that Qt's own state for it is made and ended by Qt on every system.
    QThread thread_;
    std::unique_ptr<QObject> worker_; // lives on thread_: the posted requests run in its events
};

// Runs the request with the operations, on the calling thread: what a session does with each request
// on its own.
OperationResult PerformRequest(ChipOperations &operations, const OperationRequest &request);
