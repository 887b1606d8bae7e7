/*
 * Turns bytes into checksummed frames and cuts requests out of the incoming byte stream. Bytes
 * enter through feed(), and next() is called until it returns false, since one feed may hold
 * several requests. Whatever next() skips piles up in a second buffer until takeDiscarded()
 * collects it, so each byte fed in ends in a request, among the discarded bytes or still waiting.
 */
#include "sim_protocol.h"

namespace ormis::sim {

std::uint16_t crc16(const std::uint8_t *data, std::size_t count) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

std::string hexText(const Bytes &bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            text += ' ';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

void appendCrc(Bytes &frame) {
    // Computed before the first push_back, so the checksum does not cover itself. A value of
    // 0x4B37 goes out as 37 4B.
    const std::uint16_t crc = crc16(frame.data(), frame.size());
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

bool hasValidCrc(const Bytes &frame) {
    // Two checksum bytes need at least one byte in front of them to cover.
    if (frame.size() < 3)
        return false;
    const std::size_t n = frame.size() - 2;
    const std::uint16_t crc = crc16(frame.data(), n);
    return frame[n] == (crc & 0xFF) && frame[n + 1] == (crc >> 8);
}

void replaceCrc(Bytes &frame) {
    // Bytes too few to hold a checksum have none to replace: they get one.
    if (frame.size() >= 2)
        frame.resize(frame.size() - 2);
    appendCrc(frame);
}

Bytes makeFrame(const Bytes &payload) {
    Bytes frame;
    frame.reserve(payload.size() + 3);
    frame.push_back(kStartByte);
    frame.insert(frame.end(), payload.begin(), payload.end());
    appendCrc(frame);
    return frame;
}

Bytes makeFrame(std::initializer_list<std::uint8_t> payload) {
    // The explicit Bytes picks the vector overload; passing the list on unchanged would call this
    // function again.
    return makeFrame(Bytes(payload));
}

int requestLength(const std::uint8_t *head, std::size_t available) {
    if (available < 2)
        return -1;
    switch (head[1]) {
    case kCmdRelease:
    case kCmdIdentify:
    case kCmdProtectStatus:
        return 4;
    case kCmdSelectChip:
        return 6;
    case kCmdRead24:
    case kCmdRead25:
    case kCmdReadMicrowire:
        return 8;
    case kCmdWrite24:
    case kCmdWrite25:
    case kCmdWriteMicrowire:
        if (available < 6)
            return -1;
        // Six bytes up to and including the count, the data, then two of checksum: a count of 32
        // gives 40 bytes on the line.
        return head[5] + 8;
    default:
        return 0;
    }
}

void RequestParser::feed(const std::uint8_t *data, std::size_t count) {
    buffer_.insert(buffer_.end(), data, data + count);
}

void RequestParser::discardFront(std::size_t count) {
    discarded_.insert(discarded_.end(), buffer_.begin(),
                      buffer_.begin() + static_cast<std::ptrdiff_t>(count));
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(count));
}

bool RequestParser::next(Bytes &request) {
    for (;;) {
        std::size_t start = 0;
        while (start < buffer_.size() && buffer_[start] != kStartByte)
            ++start;
        discardFront(start);
        if (buffer_.empty())
            return false;
        const int length = requestLength(buffer_.data(), buffer_.size());
        if (length < 0)
            return false;
        if (length == 0) {
            discardFront(1);
            continue;
        }
        if (buffer_.size() < static_cast<std::size_t>(length))
            return false;
        Bytes frame(buffer_.begin(), buffer_.begin() + length);
        // The bytes are still in buffer_ here, so dropping only the first one lets the search look
        // inside the rejected frame.
        if (!hasValidCrc(frame)) {
            discardFront(1);
            continue;
        }
        buffer_.erase(buffer_.begin(), buffer_.begin() + length);
        request = std::move(frame);
        return true;
    }
}

Bytes RequestParser::takeDiscarded() {
    // The swap hands the bytes over and leaves discarded_ empty, so none is reported twice.
    Bytes out;
    out.swap(discarded_);
    return out;
}

void RequestParser::clear() {
    buffer_.clear();
    discarded_.clear();
}

} // namespace ormis::sim
