#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The chips the programmer handles: four families, each with its own size table. The window
// chooses a size by its position in the current family's list, never by its name alone: "128"
// and "256" stand in two lists, and "46" to "86" in both Microwire lists. Elsewhere a chip is
// named FAMILY:SIZE ("24:64", "93S:46"), which is unique.

struct ChipSize {
    std::string_view name;    // the size selector's item text
    std::uint32_t addressing; // the device's addressing code, passed on unchanged when selecting
    std::uint32_t capacity;   // bytes
    std::uint32_t pageSize;   // largest number of bytes one write request may carry
};

struct ChipFamily {
    std::string_view name; // the family selector's item text
    std::string_view code; // the family in a chip name: the part number's prefix
    std::uint8_t readCommand;
    std::uint8_t writeCommand;
    const ChipSize *sizes;
    int sizeCount;
};

inline constexpr ChipSize Series24[] = {
    {"01", 0, 128, 8},     {"02", 0, 256, 8},     {"04", 0, 512, 16},  {"08", 0, 1024, 16},
    {"16", 0, 2048, 16},   {"32", 1, 4096, 32},   {"64", 1, 8192, 32}, {"128", 1, 16384, 32},
    {"256", 1, 32768, 32}, {"512", 1, 65536, 32},
};

inline constexpr ChipSize Series25[] = {
    {"010", 0, 128, 8},   {"020", 0, 256, 8},    {"040", 0, 512, 8},
    {"080", 1, 1024, 32}, {"160", 1, 2048, 32},  {"320", 1, 4096, 32},
    {"640", 1, 8192, 32}, {"128", 1, 16384, 32}, {"256", 1, 32768, 32},
};

// 93C and 93S chips have the same sizes and commands; the device tells them apart by the
// family code, and only 93S chips can be write-protected.
inline constexpr ChipSize SeriesMicrowire[] = {
    {"46", 0, 128, 2}, {"56", 1, 256, 2}, {"66", 1, 512, 2}, {"76", 2, 1024, 2}, {"86", 2, 2048, 2},
};

template <std::size_t N> constexpr int countOf(const ChipSize (&)[N]) {
    return static_cast<int>(N);
}

inline constexpr std::array<ChipFamily, 4> ChipFamilies = {{
    {"24 (I2C)", "24", 0x20, 0x21, Series24, countOf(Series24)},
    {"25 (SPI)", "25", 0x30, 0x31, Series25, countOf(Series25)},
    {"93C (MicroWire)", "93C", 0x40, 0x41, SeriesMicrowire, countOf(SeriesMicrowire)},
    {"93S (MicroWire)", "93S", 0x40, 0x41, SeriesMicrowire, countOf(SeriesMicrowire)},
}};

inline constexpr std::uint8_t Family93S = 3;

// A chip by its place in the lists: the family's row and the size's row within the family.
struct ChipPosition {
    int family = 0;
    int size = 0;
    friend bool operator==(const ChipPosition &, const ChipPosition &) = default;
};

// The window's choice at start-up: "24 (I2C)" "64".
inline constexpr ChipPosition StartUpChip{0, 6};

// "FAMILY:SIZE" with the family as its code in any case ("24", "25", "93c", "93S") and the size
// exactly as the family's list gives it ("01", "010", "86"); nothing else around them.
std::optional<ChipPosition> ParseChipName(std::string_view name);
// The name of a chip as ParseChipName reads it, family in upper case: "93C:86".
std::string ChipName(ChipPosition chip);
const ChipSize &SizeRow(ChipPosition chip);

// The current chip: what the operations send to the device and how they size their work.
struct ChipSelection {
    std::uint8_t FamilyIndex = 0;
    std::uint8_t ReadCommand = 0;
    std::uint8_t WriteCommand = 0;
    std::uint8_t AddressMode = 0;
    std::uint32_t Capacity = 0;
    std::uint8_t PageSize = 0;

    // The code that names the family when selecting a chip; 0 names none and releases it.
    std::uint8_t familyCode() const { return static_cast<std::uint8_t>(FamilyIndex + 1); }

    // A new family always starts at its first size.
    void selectFamily(int familyIndex);
    // Size row of the given family; the family's command codes stay as they are.
    void selectSize(int familyIndex, int sizeIndex);
    // Family and size together, as choosing both in the window gives.
    void select(ChipPosition chip);

    friend bool operator==(const ChipSelection &, const ChipSelection &) = default;
};
