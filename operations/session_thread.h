#pragma once

#include "operation_result.h"

#include <QObject>
#include <QThread>
#include <functional>

// Runs the operations on a thread of their own, one at a time, so that the window's thread never
// waits for the device: the window posts an operation and gets its result back once, as Finished
// on its own thread. On the way the operation talks to the device with blocking waits and reaches
// the window only through its panel, whose questions the window answers.
class SessionThread : public QObject {
    Q_OBJECT
public:
    explicit SessionThread(QObject *parent = nullptr);
    // Lets a running operation end first; raise its link's wake-up to hurry it.
    ~SessionThread() override;

    // Runs `operation` on the session's thread. False, and nothing done, while another runs.
    bool Post(std::function<OperationResult()> operation);
    bool Running() const { return running_; }

signals:
    void Finished(const OperationResult &result);

private:
    QThread thread_;
    QObject *worker_ = nullptr; // lives on thread_, where the posted operations run
    bool running_ = false;
};
