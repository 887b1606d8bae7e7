#include "interruption.h"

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

// The temporary file of one station's Read, as a path the handler can pass to unlink() as it is.
// It is written into the buffer the handler was not last given, and only then published, so that
// a handler never reads a path half written.
struct Interruption::TemporarySlot {
    char paths[2][PATH_MAX];
    std::atomic<const char *> current{nullptr};
    int next = 0;
};

namespace {

// A handler may do little more than raise the wake-ups, each an atomic flag and a write to a
// descriptor; what it needs beyond that is made ready for it beforehand and published here.
std::atomic<WakeUp *const *> wakeUps{nullptr};
std::atomic<std::size_t> wakeUpCount{0};
static_assert(std::atomic<WakeUp *const *>::is_always_lock_free);
static_assert(std::atomic<std::size_t>::is_always_lock_free);

// Signals of either kind so far: the first asks for the orderly stop, the next ends the program.
std::atomic<int> signalsSeen{0};
static_assert(std::atomic<int>::is_always_lock_free);

std::atomic<Interruption::TemporarySlot *> temporarySlots{nullptr};
static_assert(std::atomic<const char *>::is_always_lock_free);

void onTerminationSignal(int signalNumber) {
    const int saved = errno;
    const std::size_t count = wakeUpCount.load();
    if (signalsSeen.fetch_add(1) == 0) {
        if (WakeUp *const *wakes = wakeUps.load())
            for (std::size_t i = 0; i < count; ++i)
                wakes[i]->Raise();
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

Interruption::Interruption(const std::vector<WakeUp *> &wakes)
    : wakes_(wakes), slots_(std::make_unique<TemporarySlot[]>(wakes.size())) {
    wakeUps = nullptr;
    wakeUpCount = wakes_.size();
    temporarySlots = slots_.get();
    wakeUps = wakes_.data();
    signalsSeen = 0;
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

Interruption::~Interruption() {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    wakeUps = nullptr;
    temporarySlots = nullptr;
    wakeUpCount = 0;
}

void Interruption::setTemporaryFile(std::size_t station, const QString &path) {
    if (station >= wakes_.size())
        return;
    TemporarySlot &slot = slots_[station];
    slot.current = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty() || name.size() >= PATH_MAX)
        return;
    char *buffer = slot.paths[slot.next];
    slot.next = 1 - slot.next;
    std::memcpy(buffer, name.constData(), static_cast<std::size_t>(name.size()) + 1);
    slot.current = buffer;
}

void PauseUnlessWoken(const WakeUp &wake, int ms) {
    if (wake.Raised() || ms <= 0)
        return;
    pollfd watched{wake.NativeHandle(), POLLIN, 0};
    while (::poll(&watched, 1, ms) < 0 && errno == EINTR && !wake.Raised()) {
    }
}
