#include "chip_catalogue.h"

namespace {

const ChipSize &sizeRow(int familyIndex, int sizeIndex) {
    return ChipFamilies.at(static_cast<std::size_t>(familyIndex)).sizes[sizeIndex];
}

} // namespace

void ChipSelection::selectFamily(int familyIndex) {
    const ChipFamily &family = ChipFamilies.at(static_cast<std::size_t>(familyIndex));
    FamilyIndex = static_cast<std::uint8_t>(familyIndex);
    ReadCommand = family.readCommand;
    WriteCommand = family.writeCommand;
    selectSize(familyIndex, 0);
}

void ChipSelection::selectSize(int familyIndex, int sizeIndex) {
    const ChipFamily &family = ChipFamilies.at(static_cast<std::size_t>(familyIndex));
    if (sizeIndex < 0 || sizeIndex >= family.sizeCount)
        return;
    const ChipSize &row = sizeRow(familyIndex, sizeIndex);
    AddressMode = static_cast<std::uint8_t>(row.addressing & 0xFF);
    Capacity = row.capacity;
    PageSize = static_cast<std::uint8_t>(row.pageSize & 0xFF);
}
