#include "interruption.h"

#include "link/wake_up.h"

// What is the same on every system; how a signal or a console's control event reaches the wake-ups
// is in interruption_posix.cpp and interruption_win32.cpp.

Interruption::Interruption(WakeUp &wake) : Interruption(std::vector<WakeUp *>{&wake}) {}

bool Interruption::requested() const {
    return !wakes_.empty() && wakes_.front()->Raised();
}

void Interruption::pause(int ms) {
    PauseUnlessWoken(*wakes_.front(), ms);
}
