#pragma once

#include <QString>

class WakeUp;

// Ctrl-C and SIGTERM end the running operation the orderly way: the handler raises the link's
// wake-up, the wait ends at once, the operation deselects the chip, closes the port and removes its
// temporary file, and the program then exits with 130. A second signal, of either kind, ends the
// program at once, by that signal, removing first the temporary file of a Read that the orderly
// stop would have removed.
class Interruption final {
public:
    explicit Interruption(WakeUp &wake);
    ~Interruption();
    Interruption(const Interruption &) = delete;
    Interruption &operator=(const Interruption &) = delete;

    bool requested() const;
    // The temporary file a Read is writing, which a second signal removes; empty: none.
    void setTemporaryFile(const QString &path);
    // Sleeps for `ms` milliseconds, or until an interruption comes.
    void pause(int ms);

private:
    WakeUp &wake_;
};
