#include "device_session.h"

#include "thread_start.h"

#include <QMetaObject>
#include <future>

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
        worker_.get(), [this, posted, done = std::move(done)] { done(perform(*posted)); },
        Qt::QueuedConnection);
}

OperationResult DeviceSession::Run(OperationRequest request) {
    auto promise = std::make_shared<std::promise<OperationResult>>();
    std::future<OperationResult> result = promise->get_future();
    Post(std::move(request), [promise](OperationResult done) { promise->set_value(std::move(done)); });
    return result.get();
}

OperationResult DeviceSession::perform(const OperationRequest &request) {
    switch (request.kind) {
    case OperationKind::Identify:
        return operations_.IdentifyProgrammer();
    case OperationKind::Write:
        return operations_.WriteChip(request.chip, request.image);
    case OperationKind::Read:
        return operations_.ReadChip(request.chip, request.fileName, request.existing, request.passes);
    case OperationKind::Compare:
        return operations_.CompareChip(request.chip, request.image, request.scope);
    case OperationKind::Probe:
        return operations_.ProbeChip(request.chip);
    }
    return OperationResult(request.kind);
}
