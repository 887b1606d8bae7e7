#pragma once

#include "command_line.h"
#include "image/memory_image.h"
#include "numbering.h"

#include <memory>

class RunOutput;

// Runs one command line. A command for programmers runs on every station the ports name: one
// programmer is a bench of one station, run on this thread; several each on a thread of their own,
// with this thread the one that listens to them and speaks. Either way the chips are done by the
// one script of Station and told by the one RunOutput.
class CliRunner {
public:
    explicit CliRunner(const CliOptions &options);
    int run();

private:
    int chips(RunOutput &output);
    int ports(RunOutput &output);
    // The report of production runs from their logs.
    int report(RunOutput &output);
    int stations(RunOutput &output, bool bench);
    // Loads the data file for write and compare, placed and checked against the range; gives the
    // exit status, once the output has told why, when it cannot be loaded or does not fit.
    std::optional<int> loadImage(RunOutput &output);
    // For a numbered write: checks where the field lies against the image and the chip, then opens
    // the numbers file; each gives the exit status when the run cannot go on.
    std::optional<int> placeNumbers(RunOutput &output);
    std::optional<int> openNumbers(RunOutput &output);

    CliOptions options_;
    MemoryImage image_;
    // The addresses the stations act on: --range, or the file's own bytes where --offset puts them.
    std::optional<AddressRange> range_;
    std::unique_ptr<Numbering> numbering_;
};
