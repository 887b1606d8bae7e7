/*
 * Translates between chip names and positions in the family and size tables, and fills a
 * ChipSelection from the rows found there. Names are resolved by ParseChipName and written by
 * ChipName, while select goes through selectFamily and then selectSize. The tables are constant,
 * so the only state that changes is the selection itself.
 */
#include "chip_catalogue.h"

#include <cctype>

namespace {

// A family outside the table, negative ones included, makes at() throw. The size is not checked,
// so the caller must keep it below the family's sizeCount.
const ChipSize &sizeRow(int familyIndex, int sizeIndex) {
    return ChipFamilies.at(static_cast<std::size_t>(familyIndex)).sizes[sizeIndex];
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    // The casts matter: toupper is undefined for a negative char.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

std::optional<ChipPosition> ParseChipName(std::string_view name) {
    // Splits at the first colon. A second one becomes part of the size and matches no row.
    const auto colon = name.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const std::string_view familyCode = name.substr(0, colon);
    const std::string_view sizeName = name.substr(colon + 1);
    for (std::size_t family = 0; family < ChipFamilies.size(); ++family) {
        const ChipFamily &row = ChipFamilies[family];
        if (!equalIgnoringCase(row.code, familyCode))
            continue;
        for (int size = 0; size < row.sizeCount; ++size)
            if (row.sizes[size].name == sizeName)
                return ChipPosition{static_cast<int>(family), size};
        // Each code stands in the table once, so no later family could match. For "93c:46" the
        // loop passes 24 and 25 and returns family 2, size 0.
        return std::nullopt;
    }
    return std::nullopt;
}

std::string ChipName(ChipPosition chip) {
    const ChipFamily &family = ChipFamilies.at(static_cast<std::size_t>(chip.family));
    return std::string(family.code) + ':' + std::string(SizeRow(chip).name);
}

const ChipSize &SizeRow(ChipPosition chip) {
    return sizeRow(chip.family, chip.size);
}

void ChipSelection::select(ChipPosition chip) {
    // The family has to come first, because selectFamily resets the size to row 0. A size outside
    // the family's list then leaves that first size selected.
    selectFamily(chip.family);
    selectSize(chip.family, chip.size);
}

void ChipSelection::selectFamily(int familyIndex) {
    const ChipFamily &family = ChipFamilies.at(static_cast<std::size_t>(familyIndex));
    FamilyIndex = static_cast<std::uint8_t>(familyIndex);
    ReadCommand = family.readCommand;
    WriteCommand = family.writeCommand;
    selectSize(familyIndex, 0);
}

void ChipSelection::selectSize(int familyIndex, int sizeIndex) {
    const ChipFamily &family = ChipFamilies.at(static_cast<std::size_t>(familyIndex));
    // A size outside the list changes nothing: -1, or 5 in a Microwire family with its rows 0 to
    // 4, keeps the current values.
    if (sizeIndex < 0 || sizeIndex >= family.sizeCount)
        return;
    const ChipSize &row = sizeRow(familyIndex, sizeIndex);
    AddressMode = static_cast<std::uint8_t>(row.addressing & 0xFF);
    Capacity = row.capacity;
    // The largest page, 32, fits in a byte. Capacity needs its wider type, since 65536 is already
    // too large for 16 bits.
    PageSize = static_cast<std::uint8_t>(row.pageSize & 0xFF);
}
