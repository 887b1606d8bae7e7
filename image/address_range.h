#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// A run of chip addresses: `length` bytes from `start`. No chip holds more than 64 KiB, so the end of
// any range on a chip fits 32 bits with room to spare.
struct AddressRange {
    std::uint32_t start = 0;
    std::uint32_t length = 0;

    // One past the last address.
    std::uint32_t end() const { return start + length; }
    bool contains(std::uint32_t address) const { return address >= start && address - start < length; }
    friend bool operator==(const AddressRange &, const AddressRange &) = default;
};

// The range of whole units of `unit` bytes (pages, blocks), each starting on a multiple of `unit`, that
// holds `range`: the smallest such range, whose start lies at or below the range's and whose end at or
// above it.
AddressRange UnitsCovering(AddressRange range, std::uint32_t unit);
// Whether the range starts and ends on a boundary of units of `unit` bytes.
bool OnUnitBoundaries(AddressRange range, std::uint32_t unit);

// The overlap of two ranges; empty (length 0) when they do not meet.
AddressRange Overlap(AddressRange a, AddressRange b);

// A whole number as the options take it: decimal, or hex after 0x (in either case); no sign, no blanks.
// `overflow` tells a number past 64 bits from no number at all.
std::optional<std::uint64_t> ParseWholeNumber(const QString &text, bool &overflow);

// What is wrong with a range as the command line gives it, as data for the front end to put into words.
enum class RangeProblem {
    None,
    Syntax,   // neither START:END nor START+LENGTH with whole numbers
    Empty,    // START+0
    Reversed, // END below START
    PastChip, // it reaches past the chip's last address (numbers past 64 bits included)
};

struct RangeParse {
    AddressRange range;
    RangeProblem problem = RangeProblem::None;
};

// Reads "START:END", END included, or "START+LENGTH", each number decimal or 0x hex, and checks it
// against a chip of `capacity` bytes: the range it gives lies wholly inside the chip and holds at least
// one byte.
RangeParse ParseAddressRange(const QString &text, std::uint32_t capacity);
