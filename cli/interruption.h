#pragma once

#include <QString>
#include <memory>
#include <vector>

class WakeUp;

// Ctrl-C and SIGTERM end the running operation the orderly way: the handler raises the link's
// wake-up, the wait ends at once, the operation deselects the chip, closes the port and removes its
// temporary file, and the program then exits with 130. A second signal, of either kind, ends the
// program at once, by that signal, removing first the temporary file of a Read that the orderly
// stop would have removed.
//
// With several stations the handler raises the wake-up of every one of them, and a second signal
// removes the temporary file of every Read under way.
class Interruption final {
public:
    explicit Interruption(WakeUp &wake);
    explicit Interruption(const std::vector<WakeUp *> &wakes);
    ~Interruption();
    Interruption(const Interruption &) = delete;
    Interruption &operator=(const Interruption &) = delete;

    bool requested() const;
    // The temporary file a Read is writing, which a second signal removes; empty: none. Each station
    // has its own, set from its own thread.
    void setTemporaryFile(const QString &path) { setTemporaryFile(0, path); }
    void setTemporaryFile(std::size_t station, const QString &path);
    // Sleeps for `ms` milliseconds, or until an interruption comes.
    void pause(int ms);

    struct TemporarySlot;

private:
    // The system's handler, set up once the wake-ups are published and taken away again.
    static void installHandler();
    static void removeHandler();

    std::vector<WakeUp *> wakes_;
    std::unique_ptr<TemporarySlot[]> slots_;
};

// Sleeps for `ms` milliseconds, or until `wake` is raised.
void PauseUnlessWoken(const WakeUp &wake, int ms);
