#include "wake_up.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

WakeUp::WakeUp() : handle_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeUp::~WakeUp() {
    if (handle_ >= 0)
        ::close(handle_);
}

// Both steps matter: the flag stops every wait yet to begin, the eventfd ends the one asleep now.
void WakeUp::Raise() {
    raised_.store(true, std::memory_order_release);
    const int saved = errno;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(handle_, &one, sizeof one);
    errno = saved;
}
