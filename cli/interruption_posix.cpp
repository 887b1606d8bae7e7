#include "interruption.h"

#include "interruption_state.h"
#include "link/wake_up.h"

#include <QFile>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

static_assert(std::atomic<const char *>::is_always_lock_free);

namespace {

using namespace interruption_state;

void onTerminationSignal(int signalNumber) {
    const int saved = errno;
    const std::size_t count = wakeUpCount.load();
    if (signalsSeen.fetch_add(1) == 0) {
        // A second signal already waiting behind this one (both came while the program was stopped,
        // say) ends it as soon as this returns: the orderly stop is not begun, so that no other
        // thread starts on it meanwhile.
        sigset_t waiting;
        const bool secondWaits = ::sigpending(&waiting) == 0 &&
                                 (sigismember(&waiting, SIGINT) == 1 || sigismember(&waiting, SIGTERM) == 1);
        if (!secondWaits)
            RaiseAll();
        errno = saved;
        return;
    }
    // The person will not wait for the orderly stop: what it would have removed goes now, and the
    // program ends by the signal, as it would without a handler.
    if (Interruption::TemporarySlot *waiting = temporarySlots.load())
        for (std::size_t i = 0; i < count; ++i)
            if (const char *path = waiting[i].current.load())
                ::unlink(path);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signalNumber, &fallback, nullptr);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, signalNumber);
    ::sigprocmask(SIG_UNBLOCK, &own, nullptr);
    ::raise(signalNumber);
}

} // namespace

void Interruption::installHandler() {
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    // One handler at a time: a SIGTERM on the heels of a Ctrl-C is the second signal, not the first.
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void Interruption::removeHandler() {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}

void Interruption::setTemporaryFile(std::size_t station, const QString &path) {
    if (station >= wakes_.size())
        return;
    const QByteArray name = QFile::encodeName(path);
    slots_[station].publish(name.constData(), static_cast<std::size_t>(name.size()));
}

void PauseUnlessWoken(const WakeUp &wake, int ms) {
    if (wake.Raised() || ms <= 0)
        return;
    pollfd watched{wake.NativeHandle(), POLLIN, 0};
    while (::poll(&watched, 1, ms) < 0 && errno == EINTR && !wake.Raised()) {
    }
}
