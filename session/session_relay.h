#pragma once

#include "device_session.h"

#include <QObject>
#include <memory>

// The front end's side of a running operation, called on the front end's own thread (the window's):
// the panel's progress and questions, brought over from the session's thread, then what came of it.
class SessionFront : public OperatorPanel {
public:
    // An operation was posted.
    virtual void OperationStarted(const OperationRequest &request) { Q_UNUSED(request); }
    // What came of the operation, told once it has ended, unless the identification was shown
    // already (ShowIdentification). A Read's content is in the image by then.
    virtual void ShowOutcome(const OperationResult &result) = 0;
    // The operation is over and told, and the progress bar, if it used it, back at 0: another may
    // start now.
    virtual void OperationEnded(const OperationResult &result) = 0;
};

// A device session as a front end with an event loop drives it: one operation at a time, posted as a
// request, its progress and questions brought to the front end's thread, where the questions are
// answered while the operation waits, the device held as it stands; at its end a Read's content goes
// into the front end's image, the outcome is told, the bar goes back, and the front end hears that
// it has ended. The relay lives on the front end's thread and is used from there only.
class SessionRelay final : public QObject {
    Q_OBJECT
public:
    SessionRelay(SessionFront &front, MemoryImage &image, QObject *parent = nullptr);
    // Stops the operation under way, if any, and waits until it has wound down.
    ~SessionRelay() override;

    SerialPortLayer &Port() { return session_.Port(); }
    // An operation has been posted and has not ended yet.
    bool Running() const { return running_; }
    // Starts the operation; false, and nothing done, while another runs.
    bool Post(OperationRequest request);
    // The one way to stop: the operation under way ends at once, the orderly way, a question it
    // waits for goes unanswered (as No), and nothing starts any more. Its end is still told.
    void Stop();
    // The panel the session's operations are given: what is called on it, from any thread, reaches
    // the front end as it does from an operation.
    OperatorPanel &SessionPanel();

private:
    class Panel;
    void finish(const OperationResult &result);

    SessionFront &front_;
    MemoryImage &image_;
    std::unique_ptr<Panel> panel_;
    bool running_ = false;
    bool progressUsed_ = false;        // the running operation has set the progress bar up
    bool identificationShown_ = false; // its identity or silence has been shown already
    // Last, so that its thread has ended before the panel it calls goes.
    DeviceSession session_;
};
