#include "device_session.h"

#include "thread_start.h"

#include <QMetaObject>
#include <condition_variable>
#include <mutex>
#include <optional>

DeviceSession::DeviceSession(OperatorPanel &panel)
    : link_(port_), operations_(link_, panel), worker_(std::make_unique<QObject>()) {
    thread_.setObjectName(QStringLiteral("device session"));
    worker_->moveToThread(&thread_);
    StartApartFromSignals(thread_);
}

DeviceSession::~DeviceSession() {
    thread_.quit();
    thread_.wait();
}

void DeviceSession::Post(OperationRequest request, Done done) {
    // Held once, however often the call is copied on its way to the session's thread.
    auto posted = std::make_shared<const OperationRequest>(std::move(request));
    QMetaObject::invokeMethod(
        worker_.get(), [this, posted, done = std::move(done)] { done(PerformRequest(operations_, *posted)); },
        Qt::QueuedConnection);
}

OperationResult DeviceSession::Run(OperationRequest request) {
    // A wait on a condition variable, which every runtime knows as a wait: a command line's Ctrl-C
    // comes to this thread while it waits here, and a ThreadSanitizer build hands a signal to its
    // handler only in a wait it knows.
    struct Returned {
        std::mutex mutex;
        std::condition_variable came;
        std::optional<OperationResult> result;
    };
    auto returned = std::make_shared<Returned>();
    Post(std::move(request), [returned](OperationResult result) {
        const std::lock_guard lock(returned->mutex);
        returned->result = std::move(result);
        returned->came.notify_all();
    });
    std::unique_lock lock(returned->mutex);
    returned->came.wait(lock, [&] { return returned->result.has_value(); });
    return std::move(*returned->result);
}

OperationResult PerformRequest(ChipOperations &operations, const OperationRequest &request) {
    switch (request.kind) {
    case OperationKind::Identify:
        return operations.IdentifyProgrammer();
    case OperationKind::Write:
        return operations.WriteChip(request.chip, request.image, request.range);
    case OperationKind::Read:
        return operations.ReadChip(request.chip, request.fileName, request.existing, request.passes,
                                   request.range, request.heldOutput.get());
    case OperationKind::Compare:
        return operations.CompareChip(request.chip, request.image, request.scope, request.range);
    case OperationKind::Probe:
        return operations.ProbeChip(request.chip);
    }
    return OperationResult(request.kind);
}
