#pragma once

#include <atomic>

// Ends a device session's waits from outside it: the window being closed, Ctrl-C, SIGTERM, the
// console closed. Once raised, every wait on the port returns at once, the one running and every
// later one, for the rest of the session; the session then winds down the orderly way (the chip
// deselected, the port closed) without waiting for anything more.
//
// A wait sleeps on the port and on this object's handle together, so raising it wakes the wait
// within microseconds: on Linux the handle is an eventfd, readable once raised, that poll() watches;
// on Windows a manual-reset event, signalled once raised, that WaitForMultipleObjects() watches.
// Raise() may be called from any thread, from a signal handler and from a console control handler.
class WakeUp {
public:
#ifdef _WIN32
    using Handle = void *; // HANDLE of an event
#else
    using Handle = int; // descriptor of an eventfd
#endif

    WakeUp();
    ~WakeUp();
    WakeUp(const WakeUp &) = delete;
    WakeUp &operator=(const WakeUp &) = delete;

    void Raise();
    bool Raised() const { return raised_.load(std::memory_order_acquire); }
    // Ready (readable, signalled) once raised: for the system's wait.
    Handle NativeHandle() const { return handle_; }

private:
    Handle handle_;
    std::atomic<bool> raised_{false};
    static_assert(std::atomic<bool>::is_always_lock_free);
};
