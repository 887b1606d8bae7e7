#include "interruption.h"

#include "interruption_state.h"
#include "link/wake_up.h"

#include <QDir>
#include <string>

#include <atomic>
#include <cwchar>
#include <windows.h>

namespace {

using namespace interruption_state;

// Signalled once the program has stopped the orderly way, for a console being closed, which ends
// the process as soon as the handler returns.
HANDLE stopped = nullptr;

// The system runs a console's control handler on a thread of its own.
BOOL WINAPI onControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        if (signalsSeen.fetch_add(1) == 0) {
            RaiseAll();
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
        RaiseAll();
        if (stopped)
            ::WaitForSingleObject(stopped, 4000);
        return TRUE;
    }
}

} // namespace

void Interruption::installHandler() {
    if (!stopped)
        stopped = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::ResetEvent(stopped);
    ::SetConsoleCtrlHandler(onControl, TRUE);
}

void Interruption::removeHandler() {
    ::SetEvent(stopped);
    ::SetConsoleCtrlHandler(onControl, FALSE);
}

void Interruption::setTemporaryFile(std::size_t station, const QString &path) {
    if (station >= wakes_.size())
        return;
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    slots_[station].publish(native.c_str(), native.size());
}

void PauseUnlessWoken(const WakeUp &wake, int ms) {
    if (wake.Raised() || ms <= 0)
        return;
    ::WaitForSingleObject(wake.NativeHandle(), static_cast<DWORD>(ms));
}
