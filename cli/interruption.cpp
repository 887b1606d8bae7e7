#include "interruption.h"

#include "interruption_state.h"
#include "link/wake_up.h"

// What is the same on every system; how a signal or a console's control event reaches the wake-ups
// is in interruption_posix.cpp and interruption_win32.cpp.

namespace interruption_state {

void RaiseAll() {
    const std::size_t count = wakeUpCount.load();
    if (WakeUp *const *wakes = wakeUps.load())
        for (std::size_t i = 0; i < count; ++i)
            wakes[i]->Raise();
}

} // namespace interruption_state

using namespace interruption_state;

Interruption::Interruption(WakeUp &wake) : Interruption(std::vector<WakeUp *>{&wake}) {}

Interruption::Interruption(const std::vector<WakeUp *> &wakes)
    : wakes_(wakes), slots_(std::make_unique<TemporarySlot[]>(wakes.size())) {
    wakeUps = nullptr;
    wakeUpCount = wakes_.size();
    temporarySlots = slots_.get();
    wakeUps = wakes_.data();
    signalsSeen = 0;
    installHandler();
}

Interruption::~Interruption() {
    removeHandler();
    wakeUps = nullptr;
    temporarySlots = nullptr;
    wakeUpCount = 0;
}

bool Interruption::requested() const {
    return !wakes_.empty() && wakes_.front()->Raised();
}

void Interruption::pause(int ms) {
    PauseUnlessWoken(*wakes_.front(), ms);
}
