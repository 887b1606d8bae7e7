#include "interruption.h"

#include "link/wake_up.h"

#include <QDir>

#include <atomic>
#include <cwchar>
#include <windows.h>

// The temporary file of one station's Read, as a path the handler can pass to DeleteFileW() as it
// is. It is written into the buffer the handler was not last given, and only then published, so
// that a handler never reads a path half written.
struct Interruption::TemporarySlot {
    wchar_t paths[2][32768];
    std::atomic<const wchar_t *> current{nullptr};
    int next = 0;
};

namespace {

// The system runs a console's control handler on a thread of its own. It raises the wake-ups; what
// it needs beyond that is made ready for it beforehand and published here.
std::atomic<WakeUp *const *> wakeUps{nullptr};
std::atomic<std::size_t> wakeUpCount{0};
// Ctrl-C or Ctrl-Break so far: the first asks for the orderly stop, the next ends the program.
std::atomic<int> signalsSeen{0};
std::atomic<Interruption::TemporarySlot *> temporarySlots{nullptr};
// Signalled once the program has stopped the orderly way, for a console being closed, which ends
// the process as soon as the handler returns.
HANDLE stopped = nullptr;

void raiseAll() {
    const std::size_t count = wakeUpCount.load();
    if (WakeUp *const *wakes = wakeUps.load())
        for (std::size_t i = 0; i < count; ++i)
            wakes[i]->Raise();
}

BOOL WINAPI onControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        if (signalsSeen.fetch_add(1) == 0) {
            raiseAll();
            return TRUE;
        }
        // The person will not wait for the orderly stop: what it would have removed goes now, and
        // the system's own handler ends the program, as it would without this one.
        if (Interruption::TemporarySlot *waiting = temporarySlots.load())
            for (std::size_t i = 0; i < wakeUpCount.load(); ++i)
                if (const wchar_t *path = waiting[i].current.load())
                    ::DeleteFileW(path);
        return FALSE;
    default:
        // The console window closed, the user logging off, the system shutting down: the process
        // ends when this returns, so the orderly stop is waited for here, within the few seconds
        // the system gives.
        raiseAll();
        if (stopped)
            ::WaitForSingleObject(stopped, 4000);
        return TRUE;
    }
}

} // namespace

Interruption::Interruption(const std::vector<WakeUp *> &wakes)
    : wakes_(wakes), slots_(std::make_unique<TemporarySlot[]>(wakes.size())) {
    wakeUps = nullptr;
    wakeUpCount = wakes_.size();
    temporarySlots = slots_.get();
    wakeUps = wakes_.data();
    signalsSeen = 0;
    if (!stopped)
        stopped = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::ResetEvent(stopped);
    ::SetConsoleCtrlHandler(onControl, TRUE);
}

Interruption::~Interruption() {
    ::SetEvent(stopped);
    ::SetConsoleCtrlHandler(onControl, FALSE);
    wakeUps = nullptr;
    temporarySlots = nullptr;
    wakeUpCount = 0;
}

void Interruption::setTemporaryFile(std::size_t station, const QString &path) {
    if (station >= wakes_.size())
        return;
    TemporarySlot &slot = slots_[station];
    slot.current = nullptr;
    const QString native = QDir::toNativeSeparators(path);
    if (native.isEmpty() || native.size() >= static_cast<qsizetype>(std::size(slot.paths[0])))
        return;
    wchar_t *buffer = slot.paths[slot.next];
    slot.next = 1 - slot.next;
    buffer[native.toWCharArray(buffer)] = L'\0';
    slot.current = buffer;
}

void PauseUnlessWoken(const WakeUp &wake, int ms) {
    if (wake.Raised() || ms <= 0)
        return;
    ::WaitForSingleObject(wake.NativeHandle(), static_cast<DWORD>(ms));
}
