#pragma once

class QThread;

// Starts a thread of the program's own (a device session's, a station's) apart from the termination
// signals: SIGINT and SIGTERM are blocked in it from its first instruction, so that they reach the
// thread that handles them (the main thread), one at a time and lowest first as the kernel hands
// them over, as in a program of one thread. A Ctrl-C and a SIGTERM that come together are then the
// first and the second signal in that order, whatever the other threads do. Windows has no such
// signals (its console's control events come on a thread of their own): there it only starts it.
void StartApartFromSignals(QThread &thread);
