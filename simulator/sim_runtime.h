// The simulator's life on the line: the pseudo-terminal, the event loop, timing, log and files.
#pragma once

#include "sim_options.h"

namespace ormis::sim {

// Runs the device described by `options` until it is stopped; returns the exit status.
// Prints the slave's path as the first line of standard output once the device is ready.
int runSimulator(const Options &options);

} // namespace ormis::sim
