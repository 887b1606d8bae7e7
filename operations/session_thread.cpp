/*
 * Hands one blocking operation at a time to a worker object on its own thread and queues the
 * result back to the thread this object lives on; running_ needs no lock as long as Post is called
 * there.
 */
#include "session_thread.h"

#include <QMetaObject>

SessionThread::SessionThread(QObject *parent) : QObject(parent), worker_(new QObject) {
    thread_.setObjectName(QStringLiteral("device session"));
    worker_->moveToThread(&thread_);
    thread_.start();
}

SessionThread::~SessionThread() {
    thread_.quit();
    thread_.wait();
    // Deleted after wait() so that no posted operation can still be running on it.
    delete worker_;
}

bool SessionThread::Post(std::function<OperationResult()> operation) {
    if (running_)
        return false;
    running_ = true;
    QMetaObject::invokeMethod(
        worker_,
        [this, operation = std::move(operation)] {
            const OperationResult result = operation();
            // Back on the window's thread; dropped if this object is gone by then.
            QMetaObject::invokeMethod(
                this,
                [this, result] {
                    running_ = false;
                    emit Finished(result);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return true;
}
