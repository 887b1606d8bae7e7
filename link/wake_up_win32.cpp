#include "wake_up.h"

#include <windows.h>

// Manual reset: once signalled the event stays so, for every wait of the session to come.
WakeUp::WakeUp() : handle_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

WakeUp::~WakeUp() {
    if (handle_)
        ::CloseHandle(handle_);
}

// Both steps matter: the flag stops every wait yet to begin, the event ends the one asleep now.
void WakeUp::Raise() {
    raised_.store(true, std::memory_order_release);
    const DWORD saved = ::GetLastError();
    ::SetEvent(handle_);
    ::SetLastError(saved);
}
