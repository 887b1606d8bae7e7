// Framing of the programmer's serial protocol, seen from the device's side of the line.
//
// Kept apart from the program's own link code on purpose: the simulator is the independent
// counterpart that checks the program, so it must not share the code it checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ormis::sim {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kStartByte = 0x3C; // '<'

// Command codes as they appear in byte 1 of a request.
enum Command : std::uint8_t {
    kCmdRelease = 0x01,
    kCmdIdentify = 0x02,
    kCmdSelectChip = 0x10,
    kCmdRead24 = 0x20,
    kCmdWrite24 = 0x21,
    kCmdRead25 = 0x30,
    kCmdWrite25 = 0x31,
    kCmdReadMicrowire = 0x40,
    kCmdWriteMicrowire = 0x41,
    kCmdProtectStatus = 0x42,
};

// Every block request carries this constant after its code; the device echoes it in its data replies.
constexpr std::uint8_t kBlockMarker = 0xA0;
constexpr std::size_t kBlockSize = 32;
// A block data reply: start byte, code, marker, the block, checksum.
constexpr std::size_t kBlockDataOffset = 3;
constexpr std::size_t kBlockReplyLength = kBlockDataOffset + kBlockSize + 2;

// CRC-16/MODBUS: reflected polynomial 0xA001, initial value 0xFFFF, no final xor.
std::uint16_t crc16(const std::uint8_t *data, std::size_t count);

// Appends the checksum of everything in `frame` (start byte included), low byte first.
void appendCrc(Bytes &frame);

// True when the last two bytes of `frame` are the checksum of the bytes before them.
bool hasValidCrc(const Bytes &frame);

// Replaces the last two bytes of `frame` with the checksum of the bytes before them.
void replaceCrc(Bytes &frame);

// Bytes as the frame log shows them: upper-case hex, separated by single spaces.
std::string hexText(const Bytes &bytes);

// Builds a reply frame: start byte, payload, checksum.
Bytes makeFrame(std::initializer_list<std::uint8_t> payload);
Bytes makeFrame(const Bytes &payload);

// Length on the line of the request whose first bytes are `head` (head[0] is the start byte):
// a positive length, 0 when byte 1 is no command the device knows, or -1 when more bytes are
// needed to tell (a write request carries its data count at offset 5).
// The protocol has no length field, so the device must know each request's shape by its code.
int requestLength(const std::uint8_t *head, std::size_t available);

inline bool isReadCommand(std::uint8_t code) {
    return code == kCmdRead24 || code == kCmdRead25 || code == kCmdReadMicrowire;
}
inline bool isWriteCommand(std::uint8_t code) {
    return code == kCmdWrite24 || code == kCmdWrite25 || code == kCmdWriteMicrowire;
}
inline bool isBlockDataReply(const Bytes &reply) {
    return reply.size() == kBlockReplyLength && isReadCommand(reply[1]) && reply[2] == kBlockMarker;
}

// Cuts complete, valid request frames out of the byte stream from the PC.
//
// The line gives no framing but the start byte, so the parser skips everything up to a '<',
// takes the request's length from its command code and waits for the whole frame. A frame
// with an unknown code or a wrong checksum was not a frame after all: only its '<' is thrown
// away and the search restarts at the next byte, so a real request hidden behind line noise
// is still found.
class RequestParser {
public:
    void feed(const std::uint8_t *data, std::size_t count);

    // Next complete request, or false when the buffered bytes do not yet hold one.
    bool next(Bytes &request);

    // Bytes thrown away since the last call, in arrival order.
    Bytes takeDiscarded();

    void clear();

private:
    void discardFront(std::size_t count);

    Bytes buffer_;
    Bytes discarded_;
};

} // namespace ormis::sim
