// Command line of ormis24-sim: the device it plays and the faults of its line.
#pragma once

#include "sim_device.h"
#include "sim_line.h"

#include <map>
#include <set>
#include <string>

namespace ormis::sim {

struct Options {
    // The device.
    std::string chipName = "24:64"; // what the program selects at start-up, so a plain run just works
    bool emptySocket = false;
    std::string memoryFile;
    std::string dumpFile;
    bool writeProtected = false;
    std::set<unsigned> failingWrites;
    unsigned writeOkStatus = 0;
    unsigned writeTimeMs = 0;
    std::uint8_t versionMajor = 0x01;
    std::uint8_t versionMinor = 0x0A;
    std::array<std::uint8_t, 4> serial{{0x00, 0x1A, 0x2B, 0x3C}};

    // The line and its faults; request numbers count valid requests from 1.
    LineFaults line;

    // Files around the device.
    std::string linkPath;
    std::string logFile;
    std::string controlFifo; // commands while running: remove, insert [FILE], write-error-next

    bool help = false;
    bool version = false; // of this program, not of the simulated device
};

// Parses argv; on failure returns false and puts a one-line reason into `error`.
bool parseOptions(int argc, const char *const *argv, Options &options, std::string &error);

const char *helpText();

} // namespace ormis::sim
