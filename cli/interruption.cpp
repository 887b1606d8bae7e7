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

namespace {

// A handler may do little more than raise the wake-up, which is an atomic flag and a write to a
// descriptor; what it needs beyond that is made ready for it beforehand.
std::atomic<WakeUp *> wakeUp{nullptr};
static_assert(std::atomic<WakeUp *>::is_always_lock_free);

// Signals of either kind so far: the first asks for the orderly stop, the next ends the program.
std::atomic<int> signalsSeen{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The temporary file to remove before the program ends at once, as a path the handler can pass to
// unlink() as it is. It is written into the buffer the handler was not last given, and only then
// published, so that a handler never reads a path half written.
char temporaryPaths[2][PATH_MAX];
std::atomic<const char *> temporaryFile{nullptr};
static_assert(std::atomic<const char *>::is_always_lock_free);
int nextTemporaryPath = 0;

void onTerminationSignal(int signalNumber) {
    const int saved = errno;
    if (signalsSeen.fetch_add(1) == 0) {
        if (WakeUp *wake = wakeUp.load())
            wake->Raise();
        errno = saved;
        return;
    }
    // The person will not wait for the orderly stop: what it would have removed goes now, and the
    // program ends by the signal, as it would without a handler.
    if (const char *path = temporaryFile.load())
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

Interruption::Interruption(WakeUp &wake) : wake_(wake) {
    wakeUp = &wake;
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
    wakeUp = nullptr;
    temporaryFile = nullptr;
}

bool Interruption::requested() const {
    return wake_.Raised();
}

void Interruption::setTemporaryFile(const QString &path) {
    temporaryFile = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty() || name.size() >= PATH_MAX)
        return;
    char *buffer = temporaryPaths[nextTemporaryPath];
    nextTemporaryPath = 1 - nextTemporaryPath;
    std::memcpy(buffer, name.constData(), static_cast<std::size_t>(name.size()) + 1);
    temporaryFile = buffer;
}

void Interruption::pause(int ms) {
    if (wake_.Raised() || ms <= 0)
        return;
    pollfd watched{wake_.Descriptor(), POLLIN, 0};
    while (::poll(&watched, 1, ms) < 0 && errno == EINTR && !wake_.Raised()) {
    }
}
