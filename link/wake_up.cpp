/*
 * Pairs an atomic flag with an eventfd: the flag answers Raised(), and the descriptor ends a
 * poll() already asleep.
 */
#include "wake_up.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

WakeUp::WakeUp() : descriptor_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeUp::~WakeUp() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

void WakeUp::Raise() {
    raised_.store(true, std::memory_order_release);
    // A signal handler may interrupt code about to look at errno, so write() must not change it.
    const int saved = errno;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(descriptor_, &one, sizeof one);
    errno = saved;
}

void WakeUp::Lower() {
    raised_.store(false, std::memory_order_release);
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(descriptor_, &count, sizeof count);
}
