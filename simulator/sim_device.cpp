/*
 * Answers programmer request frames from a chip held in memory. The code byte of a frame picks the
 * answer; a select only records family and addressing, and later block reads and writes compare
 * that record with the chip in the socket, so they need a matching select first. Selection and
 * socket content are separate state: changing the chip leaves the selection standing. Frames must
 * arrive complete, because the fields after the code are indexed without a length check.
 */
#include "sim_device.h"

#include <algorithm>
#include <cctype>

namespace ormis::sim {

namespace {

// Family code and name, size name, addressing, capacity and page size in bytes. Each capacity is a
// multiple of its page size, which keeps the page arithmetic in writeBlock inside memory_. Size
// names repeat between families (24:128 and 25:128), so a lookup needs both names.
const ChipType kChips[] = {
    {kFamily24, "24", "01", 0, 128, 8},     {kFamily24, "24", "02", 0, 256, 8},
    {kFamily24, "24", "04", 0, 512, 16},    {kFamily24, "24", "08", 0, 1024, 16},
    {kFamily24, "24", "16", 0, 2048, 16},   {kFamily24, "24", "32", 1, 4096, 32},
    {kFamily24, "24", "64", 1, 8192, 32},   {kFamily24, "24", "128", 1, 16384, 32},
    {kFamily24, "24", "256", 1, 32768, 32}, {kFamily24, "24", "512", 1, 65536, 32},
    {kFamily25, "25", "010", 0, 128, 8},    {kFamily25, "25", "020", 0, 256, 8},
    {kFamily25, "25", "040", 0, 512, 8},    {kFamily25, "25", "080", 1, 1024, 32},
    {kFamily25, "25", "160", 1, 2048, 32},  {kFamily25, "25", "320", 1, 4096, 32},
    {kFamily25, "25", "640", 1, 8192, 32},  {kFamily25, "25", "128", 1, 16384, 32},
    {kFamily25, "25", "256", 1, 32768, 32}, {kFamily93C, "93C", "46", 0, 128, 2},
    {kFamily93C, "93C", "56", 1, 256, 2},   {kFamily93C, "93C", "66", 1, 512, 2},
    {kFamily93C, "93C", "76", 2, 1024, 2},  {kFamily93C, "93C", "86", 2, 2048, 2},
    {kFamily93S, "93S", "46", 0, 128, 2},   {kFamily93S, "93S", "56", 1, 256, 2},
    {kFamily93S, "93S", "66", 1, 512, 2},   {kFamily93S, "93S", "76", 2, 1024, 2},
    {kFamily93S, "93S", "86", 2, 2048, 2},
};

std::string upper(std::string s) {
    // toupper is undefined for negative values other than EOF, hence the detour through unsigned
    // char.
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

Bytes statusReply(std::uint8_t code, std::uint8_t status) {
    return makeFrame({code, status});
}

} // namespace

// Takes "family:size", ignoring case in the family only: "93c:46" finds the 93C 46, while "25:40"
// finds nothing because the table says "040". The pointer leads into the static table and stays
// valid.
const ChipType *findChip(const std::string &name) {
    const auto colon = name.find(':');
    if (colon == std::string::npos)
        return nullptr;
    const std::string family = upper(name.substr(0, colon));
    const std::string size = name.substr(colon + 1);
    for (const ChipType &chip : kChips) {
        if (family == chip.familyName && size == chip.sizeName)
            return &chip;
    }
    return nullptr;
}

std::uint8_t readCodeOf(std::uint8_t family) {
    switch (family) {
    case kFamily24:
        return kCmdRead24;
    case kFamily25:
        return kCmdRead25;
    case kFamily93C:
    case kFamily93S:
        return kCmdReadMicrowire;
    default:
        return 0;
    }
}

std::uint8_t writeCodeOf(std::uint8_t family) {
    const std::uint8_t read = readCodeOf(family);
    // A write code is its read code plus one; 0 is passed through so that an unknown family does
    // not turn into code 1.
    return read ? static_cast<std::uint8_t>(read + 1) : 0;
}

Device::Device(DeviceConfig config) : config_(std::move(config)) {
    if (config_.chip) {
        memory_ = config_.memory;
        // Shorter content is filled up with erased bytes and longer content is cut, so block
        // access can index up to the capacity.
        memory_.resize(config_.chip->capacity, 0xFF);
    }
}

// Empties the socket and hands the content back, so the caller can insert the same chip again
// later. The selection stays, and a fitting chip put in afterwards answers without a new select.
Bytes Device::removeChip() {
    config_.chip = nullptr;
    Bytes content;
    content.swap(memory_);
    return content;
}

void Device::insertChip(const ChipType &chip, Bytes content) {
    // Only the address is kept: the chip description must outlive its stay in the socket.
    config_.chip = &chip;
    memory_ = std::move(content);
    memory_.resize(chip.capacity, 0xFF);
}

Response Device::handle(const Bytes &request) {
    // at() throws on a frame of fewer than two bytes. A code that no branch knows leaves the reply
    // unset.
    const std::uint8_t code = request.at(1);
    Response response;
    switch (code) {
    case kCmdRelease:
        // The PC is done with the device; a chip left selected is not kept in work.
        selected_ = false;
        response.reply = makeFrame({code});
        break;
    case kCmdIdentify:
        response.reply = makeFrame({code, config_.versionMajor, config_.versionMinor, config_.serial[0],
                                    config_.serial[1], config_.serial[2], config_.serial[3]});
        break;
    case kCmdSelectChip:
        if (request[2] == 0) {
            // Family code 0 names no family: the chip is taken out of work.
            selected_ = false;
            response.reply = statusReply(code, kStatusOk);
            response.deselected = true;
        } else {
            // The device acknowledges any select; whether it fits the socket shows only when a
            // block is requested, as with the real hardware.
            selected_ = true;
            selectedFamily_ = request[2];
            selectedAddressing_ = request[3];
            response.reply = makeFrame({code});
        }
        break;
    case kCmdProtectStatus: {
        // Needs no select; an empty socket or another family reports 0.
        const bool isProtected = config_.chip && config_.chip->family == kFamily93S && config_.writeProtected;
        response.reply = statusReply(code, isProtected ? 1 : 0);
        break;
    }
    default:
        if (isReadCommand(code))
            return readBlock(request);
        if (isWriteCommand(code))
            return writeBlock(request);
        break;
    }
    return response;
}

bool Device::blockAccessAllowed(std::uint8_t code) const {
    const ChipType *chip = config_.chip;
    if (!chip || !selected_)
        return false;
    if (selectedFamily_ != chip->family || selectedAddressing_ != chip->addressing)
        return false;
    // Even with a matching select, the command must belong to the chip's family: a 24 read is
    // refused while a 25 chip is in work.
    return code == readCodeOf(chip->family) || code == writeCodeOf(chip->family);
}

Response Device::readBlock(const Bytes &request) {
    const std::uint8_t code = request[1];
    Response response;
    if (!blockAccessAllowed(code)) {
        response.reply = statusReply(code, kStatusNoChip);
        return response;
    }
    // The address counter of a serial EEPROM rolls over at the end of the chip.
    const std::uint32_t capacity = config_.chip->capacity;
    // High byte first: 0x01, 0x20 is address 288. On a 128-byte chip the block then starts at 288
    // % 128 = 32.
    const std::uint32_t address = static_cast<std::uint32_t>(request[3] << 8 | request[4]);
    Bytes payload{code, kBlockMarker};
    for (std::size_t i = 0; i < kBlockSize; ++i)
        payload.push_back(memory_[(address + i) % capacity]);
    response.reply = makeFrame(payload);
    return response;
}

Response Device::writeBlock(const Bytes &request) {
    const std::uint8_t code = request[1];
    // Counted before any check, so refused requests also use up a number; the first request is 1,
    // and failingWrites is matched against this count.
    const unsigned number = ++writeRequests_;
    Response response;
    if (!blockAccessAllowed(code)) {
        response.reply = statusReply(code, kStatusNoChip);
        return response;
    }
    if ((config_.chip->family == kFamily93S && config_.writeProtected) ||
        config_.failingWrites.count(number) || nextWriteFails_) {
        // Fails one write only, and is used up even when protection or failingWrites caused the
        // failure. The memory is left as it was.
        nextWriteFails_ = false;
        response.reply = statusReply(code, kStatusWriteError);
        return response;
    }
    // A serial EEPROM latches one page and programs it as a whole: the address wraps at the
    // end of the chip, and data beyond the page boundary rolls over to the start of the same
    // page, overwriting what came earlier in this request.
    const std::uint32_t capacity = config_.chip->capacity;
    const std::uint32_t page = config_.chip->pageSize;
    const std::uint32_t address = static_cast<std::uint32_t>(request[3] << 8 | request[4]) % capacity;
    const std::uint32_t pageStart = address - address % page;
    const std::size_t count = request[5];
    for (std::size_t i = 0; i < count; ++i)
        memory_[pageStart + (address - pageStart + i) % page] = request[6 + i];
    response.reply = statusReply(code, config_.writeOkStatus);
    // The memory already holds the new bytes here; the write time is only reported with the
    // response.
    response.busyMs = config_.writeTimeMs;
    return response;
}

} // namespace ormis::sim
