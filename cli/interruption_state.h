#pragma once

#include "interruption.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>

class WakeUp;

// The temporary file of one station's Read, as a path the system's handler can remove as it is. A
// new path is written into the buffer the handler was not last given, and only then published, so
// that a handler never reads a path half written.
template <typename Char, std::size_t Size> struct PublishedPath {
    Char paths[2][Size];
    std::atomic<const Char *> current{nullptr};
    int next = 0;

    // Publishes the path of `length` characters; none when it is empty or too long to keep.
    void publish(const Char *path, std::size_t length) {
        current = nullptr;
        if (length == 0 || length >= Size)
            return;
        Char *buffer = paths[next];
        next = 1 - next;
        std::copy_n(path, length, buffer);
        buffer[length] = Char(0);
        current = buffer;
    }
};

// The temporary file of one station's Read, as the system's call that removes a file takes it.
#ifdef _WIN32
struct Interruption::TemporarySlot : PublishedPath<wchar_t, 32768> {};
#else
struct Interruption::TemporarySlot : PublishedPath<char, PATH_MAX> {};
#endif

// What a handler of either system may touch: an atomic flag and a write to a descriptor a wake-up,
// and the paths beside; what it needs is made ready for it beforehand and published here.
namespace interruption_state {
inline std::atomic<WakeUp *const *> wakeUps{nullptr};
inline std::atomic<std::size_t> wakeUpCount{0};
// Signals, or console events, so far: the first asks for the orderly stop, the next ends the program.
inline std::atomic<int> signalsSeen{0};
inline std::atomic<Interruption::TemporarySlot *> temporarySlots{nullptr};
static_assert(std::atomic<WakeUp *const *>::is_always_lock_free);
static_assert(std::atomic<std::size_t>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

// Raises every station's wake-up.
void RaiseAll();
} // namespace interruption_state
