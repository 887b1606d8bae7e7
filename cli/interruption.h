#pragma once

#include <QObject>

class ProgrammerLink;
class QSocketNotifier;

// Ctrl-C and SIGTERM end the running operation the orderly way: the link gives up its wait at once,
// the operation deselects the chip, closes the port and removes its temporary file, and the program
// then exits with 130. A second signal, of either kind, ends the program at once, by that signal,
// removing first the temporary file of a Read that the orderly stop would have removed.
class Interruption final : public QObject {
    Q_OBJECT
public:
    explicit Interruption(ProgrammerLink &link);
    ~Interruption() override;

    bool requested() const { return requested_; }
    // The temporary file a Read is writing, which a second signal removes; empty: none.
    void setTemporaryFile(const QString &path);
    // Waits in the event loop for `ms` milliseconds, or until an interruption comes.
    void pause(int ms);

signals:
    void arrived();

private:
    void onSignal();

    ProgrammerLink &link_;
    QSocketNotifier *notifier_ = nullptr;
    bool requested_ = false;
};
