#pragma once

#include <atomic>

// Ends a device session's waits from outside it: the window being closed, Ctrl-C, SIGTERM. Once
// raised, every wait on the port returns at once, the one running and every later one, until it
// is lowered for the next session; the session then winds down the orderly way (the chip
// deselected, the port closed) without waiting for anything more.
//
// A wait sleeps in poll() on the port and on this descriptor together, so raising it wakes the
// wait within microseconds. Raise() may be called from any thread and from a signal handler.
class WakeUp {
public:
    WakeUp();
    ~WakeUp();
    WakeUp(const WakeUp &) = delete;
    WakeUp &operator=(const WakeUp &) = delete;

    void Raise();
    void Lower();
    bool Raised() const { return raised_.load(std::memory_order_acquire); }
    // Readable while raised: for poll().
    int Descriptor() const { return descriptor_; }

private:
    int descriptor_ = -1;
    std::atomic<bool> raised_{false};
    static_assert(std::atomic<bool>::is_always_lock_free);
};
