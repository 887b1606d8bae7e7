#pragma once

#include "image/address_range.h"
#include "image/memory_image.h"
#include "link/programmer.h"

#include <cstdint>
#include <string_view>
#include <vector>

enum class OperationOutcome {
    // What the device made of the operation.
    Done,           // every block was processed
    NoChip,         // the socket is empty or holds a chip of another type than the one selected
    Mismatch,       // a chip byte differs from the image (or from the first of two reads)
    WriteFailed,    // the device could not write a block
    NoConnection,   // four attempts at one block, or one at a single request, brought no valid reply
    WriteProtected, // a 93S chip refuses writing
    // Why it did not get as far as the device, or ended without its answer.
    Refused,     // turned away before anything happened: see OperationResult::refusal
    Declined,    // a Read whose file was not to be replaced
    PortFailed,  // the port could not be opened: see OperationResult::port
    FileFailed,  // the output file could not be opened or saved: see OperationResult::file
    Interrupted, // the caller abandoned it before it was over
};

// The outcome as a word for traces and machine-readable output: "done", "no-chip", ...
std::string_view OutcomeName(OperationOutcome outcome);

enum class Refusal {
    None,
    NoImage,          // Write and Compare need a loaded image
    OutputPending,    // the chosen file is a new, empty one: there is nothing to write or compare yet
    RangeOutsideChip, // the range asked for is empty or reaches past the chip
};
std::string_view RefusalName(Refusal refusal);
// Whether an operation that needs an image (Write, Compare), or one that does not (Read), may
// start with this image: the one rule the window's buttons and the operations share.
class MemoryImage;
Refusal RefusalFor(bool needsImage, const MemoryImage &image);

struct Difference {
    std::uint32_t address = 0;
    std::uint8_t expected = 0; // the image's byte, or the first read's
    std::uint8_t found = 0;    // the chip's byte, or the second read's
    friend bool operator==(const Difference &, const Difference &) = default;
};

// How a Compare treats differences: stop at the first one, or go through the whole range and
// count them all.
enum class CompareScope { FirstDifference, Everything };
// How a Read treats an existing file: ask the panel, replace it, or leave it and fail.
enum class ExistingFile { Ask, Replace, Refuse };
// A Read that reads the chip twice accepts it only when both reads agree: a worn socket or a test
// clip can give plausible wrong bytes that no checksum catches.
enum class ReadPasses { Once, Twice };

enum class OperationKind { Identify, Write, Read, Compare, Probe };

// Everything an operation has to tell about how it went. Only the fields its outcome names are set.
struct OperationResult {
    OperationResult() = default;
    explicit OperationResult(OperationKind operation) : operation(operation) {}

    OperationKind operation = OperationKind::Identify;
    OperationOutcome outcome = OperationOutcome::Done;
    Refusal refusal = Refusal::None;
    PortFailure port;
    FileError file;
    ProgrammerIdentity identity; // an identification that was answered
    // Mismatch: the first difference; with CompareScope::Everything, and for two reads that
    // disagree, also how many bytes differ and every one of them, in address order.
    Difference difference;
    std::uint32_t differenceCount = 0;
    std::vector<Difference> differences;
    // The bytes the operation covers, `bytes` of them from address `first`: what Write and Compare
    // take of the image (from address 0 unless a range was given), the chip's capacity or the range
    // for a Read.
    std::uint32_t first = 0;
    std::uint32_t bytes = 0;
    // A Write of a range: the pages it wrote, from the first page the range touches to the last, and
    // their bytes as written: the image's inside the range, around it the chip's own, read before.
    // Empty for a Write of the image from address 0.
    AddressRange pages;
    std::vector<std::uint8_t> pageBytes;
    // A Write of a range that found no two reads of a page it covers in part alike: a Mismatch of the
    // reads (`difference`), before anything was written.
    bool pagesReadUnsteady = false;

    bool succeeded() const { return outcome == OperationOutcome::Done; }
};
