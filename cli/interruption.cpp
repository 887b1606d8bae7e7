#include "interruption.h"

#include "link/programmer_link.h"

#include <QEventLoop>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A handler may do little more than write into a pipe, which the event loop reads; what it needs
// beyond that is made ready for it beforehand.
int signalPipe[2] = {-1, -1};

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
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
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

Interruption::Interruption(ProgrammerLink &link) : link_(link) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &Interruption::onSignal);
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
    temporaryFile = nullptr;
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

void Interruption::onSignal() {
    char bytes[16];
    while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    if (requested_)
        return;
    requested_ = true;
    link_.Abandon();
    emit arrived();
}

void Interruption::pause(int ms) {
    if (requested_)
        return;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    connect(this, &Interruption::arrived, &loop, &QEventLoop::quit);
    loop.exec();
}
