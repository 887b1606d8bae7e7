// The programmer device behind the serial line: its identity, its socket and the chip in it.
#pragma once

#include "sim_protocol.h"

#include <array>
#include <cstdint>
#include <set>
#include <string>

namespace ormis::sim {

// Family codes as the PC sends them in a select request.
enum Family : std::uint8_t { kFamily24 = 1, kFamily25 = 2, kFamily93C = 3, kFamily93S = 4 };

// One chip type the socket can hold. The device's own copy of the chip table, independent of
// the program's catalogue, so that a mistake in either shows up as a mismatch between them.
struct ChipType {
    std::uint8_t family;     // family code of a matching select request
    const char *familyName;  // "24", "25", "93C", "93S"
    const char *sizeName;    // number after the family prefix in the part number, e.g. "64"
    std::uint8_t addressing; // addressing code of a matching select request
    std::uint32_t capacity;  // bytes
    std::uint32_t pageSize;  // bytes one write request may program at once
};

// "24:64", "93S:86", "25:010" (family name case-insensitive); nullptr if no such chip.
const ChipType *findChip(const std::string &name);

std::uint8_t readCodeOf(std::uint8_t family);
std::uint8_t writeCodeOf(std::uint8_t family);

struct DeviceConfig {
    const ChipType *chip = nullptr; // nullptr: the socket is empty
    Bytes memory;                   // initial chip content; short content is padded with 0xFF
    std::uint8_t versionMajor = 0x01;
    std::uint8_t versionMinor = 0x0A;
    std::array<std::uint8_t, 4> serial{{0x00, 0x1A, 0x2B, 0x3C}};
    bool writeProtected = false;      // only a 93S chip can be write-protected
    std::set<unsigned> failingWrites; // 1-based numbers of write requests that fail with status 2
    std::uint8_t writeOkStatus = 0;   // status byte of a write that succeeded
    unsigned writeTimeMs = 0;         // programming time of one page
};

// What the device does with one request.
struct Response {
    Bytes reply;             // the reply frame, checksum included
    unsigned busyMs = 0;     // time the device needs before it can answer (page programming)
    bool deselected = false; // the chip was released: the moment to save its content
};

// Status bytes the device answers.
enum Status : std::uint8_t {
    kStatusOk = 0,
    kStatusNoChip = 1,     // empty socket, or a chip of another type than the one selected
    kStatusWriteError = 2, // nothing was written (also: the 93S chip is write-protected)
};

class Device {
public:
    explicit Device(DeviceConfig config);

    // Serves one complete, checksum-valid request frame (as cut by RequestParser).
    Response handle(const Bytes &request);

    bool hasChip() const { return config_.chip != nullptr; }
    const ChipType *chip() const { return config_.chip; }
    const Bytes &memory() const { return memory_; }

    // A chip taken out of the socket or put into it while the device runs. The device keeps
    // its selection, as the real one does: it cannot see the socket.
    Bytes removeChip();
    void insertChip(const ChipType &chip, Bytes content); // short content is padded with 0xFF

    // The next write request that reaches a chip answers status 2 and writes nothing.
    void failNextWrite() { nextWriteFails_ = true; }

private:
    bool blockAccessAllowed(std::uint8_t code) const;
    Response readBlock(const Bytes &request);
    Response writeBlock(const Bytes &request);

    DeviceConfig config_;
    Bytes memory_;
    bool selected_ = false;
    std::uint8_t selectedFamily_ = 0;
    std::uint8_t selectedAddressing_ = 0;
    unsigned writeRequests_ = 0;
    bool nextWriteFails_ = false;
};

} // namespace ormis::sim
