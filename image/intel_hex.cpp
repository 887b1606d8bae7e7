/*
 * Converts between Intel HEX text and the memory image. In reading, characters gather in a line
 * buffer, and each line end hands the line over as one record, whose data reaches the image only
 * after its checksum holds; the first code other than Accepted ends the load and is kept. In
 * writing, the range is cut to the image and split into records, each built in a buffer while its
 * checksum is summed. Both directions rest on one rule: the bytes of a record, checksum included,
 * sum to 0 modulo 256.
 */
#include "intel_hex.h"

#include <QFileDevice>
#include <QIODevice>

#include <algorithm>
#include <limits>

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 16;
}

int HexByte(const char *line, std::size_t length, std::size_t &position) {
    const std::size_t at = position;
    position += 2;
    // Testing `at` first keeps the unsigned subtraction from wrapping when an earlier field
    // already ran past the end.
    if (at >= length || length - at < 2)
        return 256;
    const int high = HexDigit(line[at]);
    const int low = HexDigit(line[at + 1]);
    if (high > 15 || low > 15)
        return 256;
    return high * 16 + low;
}

HexResult ParseHexRecord(const char *line, std::size_t length, ImageBytes &image,
                         std::uint32_t &imageLength) {
    if (length == 0 || line[0] != ':')
        return HexResult::MissingColon;

    std::uint8_t sum = 0;
    std::size_t position = 1;
    auto readField = [&](int &value) {
        value = HexByte(line, length, position);
        if (value > 255)
            return false;
        // The sum is kept modulo 256 and takes in the checksum field too. For ":0100000005FA" it
        // is 01 + 05 + FA = 0x100, which leaves 0.
        sum = static_cast<std::uint8_t>(sum + value);
        return true;
    };

    int count = 0;
    int addressHigh = 0;
    int addressLow = 0;
    int type = 0;
    if (!readField(count) || !readField(addressHigh) || !readField(addressLow) || !readField(type))
        return HexResult::BadField;
    // A longer record cannot fit a line without wrapping over its own start; refusing it here also keeps
    // RecordData large enough whatever the caller passes as the line.
    if (static_cast<std::uint32_t>(count) > MaxRecordCount)
        return HexResult::BadField;

    // Data waits here until the checksum is verified, so a bad record leaves the image untouched.
    std::array<std::uint8_t, RecordDataSize> RecordData{};
    for (int i = 0; i < count; ++i) {
        int value = 0;
        if (!readField(value))
            return HexResult::BadField;
        RecordData[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
    }
    int checksum = 0;
    if (!readField(checksum))
        return HexResult::BadField;
    if (sum != 0)
        return HexResult::BadChecksum;

    const std::uint32_t address = static_cast<std::uint32_t>(addressHigh * 256 + addressLow);
    const std::uint32_t end = address + static_cast<std::uint32_t>(count);
    // Done before the type is looked at: ":020000021000EC" stores nothing but still raises the
    // length to at least 2, while the end record ":00000001FF" ends at 0 and changes nothing.
    imageLength = std::max(imageLength, end);

    switch (type) {
    case 0x00: {
        // The address has 16 bits and so lies below ImageSize, which keeps the difference from
        // going negative. Four bytes at 0xFFFE end at 0x10002; the end is cut to 0x10000 and two
        // are stored.
        const std::uint32_t storedEnd = std::min<std::uint32_t>(end, ImageSize);
        std::copy(RecordData.begin(), RecordData.begin() + (storedEnd - address), image.begin() + address);
        return HexResult::Accepted;
    }
    case 0x01:
        return HexResult::EndRecord;
    case 0x02:
        // The segment base is deliberately ignored: data after it stays at its own 16-bit address, so an
        // image linked for another segment still lands at the chip's offsets.
        return HexResult::Accepted;
    default:
        return HexResult::UnsupportedType;
    }
}

// Only references are kept, so the image and its length must outlive the loader.
IntelHexLoader::IntelHexLoader(ImageBytes &image, std::uint32_t &imageLength)
    : image_(image), imageLength_(imageLength) {}

HexLoadResult IntelHexLoader::Feed(QByteArrayView chunk) {
    for (const char c : chunk) {
        if (result_.Finished())
            break;
        // Has to see every character, skipped ones included, because an LF is judged by whether a
        // CR came directly before it.
        if (lineBreaks_.Ends(c)) {
            // The cast matters where char is signed: bytes from 0x80 up would be negative and
            // skipped, whereas here they are stored and can make the record fail.
            EndLine();
        } else if (static_cast<unsigned char>(c) >= '0') {
            LineBuffer[position_] = c;
            // In a line of 300 stored characters the last 44 replace the first 44, and the line is
            // then parsed from index 0 with length 256.
            if (++position_ == LineBuffer.size()) {
                position_ = 0;
                wrapped_ = true;
            }
        }
    }
    return result_;
}

void IntelHexLoader::EndLine() {
    const std::size_t length = wrapped_ ? LineBuffer.size() : position_;
    if (length != 0) {
        const HexResult code = ParseHexRecord(LineBuffer.data(), length, image_, imageLength_);
        if (code != HexResult::Accepted) {
            result_.code = code;
            // Leaving before the count goes up keeps `line` on the line that failed or held the
            // end record.
            return;
        }
    }
    // The old characters stay in the buffer; the length passed to the parser keeps them from being
    // read.
    position_ = 0;
    wrapped_ = false;
    // Saturates instead of overflowing: only a file of two thousand million empty lines gets this far.
    if (result_.line < std::numeric_limits<std::int32_t>::max())
        ++result_.line;
}

// Characters still waiting for a line end are not parsed here, so an end record counts only once
// its line has ended.
HexLoadResult IntelHexLoader::Finish() {
    if (!result_.Finished())
        result_.code = HexResult::MissingEndRecord;
    return result_;
}

HexLoadResult LoadHex(QByteArrayView text, ImageBytes &image, std::uint32_t &imageLength) {
    IntelHexLoader loader(image, imageLength);
    // The returned result can be dropped, as the loader keeps it and Finish returns it.
    loader.Feed(text);
    return loader.Finish();
}

// Does not check the bounds of `line`; the caller must leave room for two characters.
void PutHexByte(std::uint32_t value, std::uint8_t &checksum, std::array<char, LineBufferSize> &line,
                std::size_t &position) {
    static constexpr char digits[] = "0123456789ABCDEF";
    const std::uint8_t byte = static_cast<std::uint8_t>(value);
    checksum = static_cast<std::uint8_t>(checksum + byte);
    line[position++] = digits[byte >> 4];
    line[position++] = digits[byte & 0x0F];
}

namespace {

bool WriteRecord(QIODevice &out, std::uint32_t address, std::uint8_t type, const std::uint8_t *data,
                 std::uint32_t count) {
    // Left uninitialised, since only the first `position` characters are written out. With at most
    // 16 data bytes a record takes 1 + 2 * 21 + 2 = 45 characters.
    std::array<char, LineBufferSize> LineBuffer;
    std::size_t position = 0;
    std::uint8_t checksum = 0;
    LineBuffer[position++] = ':';
    PutHexByte(count, checksum, LineBuffer, position);
    PutHexByte(address >> 8, checksum, LineBuffer, position);
    PutHexByte(address, checksum, LineBuffer, position);
    PutHexByte(type, checksum, LineBuffer, position);
    for (std::uint32_t i = 0; i < count; ++i)
        PutHexByte(data[i], checksum, LineBuffer, position);
    // Only the low 8 bits are put, so a sum of 0 gives 00 and the end record's sum of 1 gives FF.
    PutHexByte(0x100u - checksum, checksum, LineBuffer, position);
    LineBuffer[position++] = '\r';
    LineBuffer[position++] = '\n';
    const auto size = static_cast<qint64>(position);
    return out.write(LineBuffer.data(), size) == size;
}

} // namespace

bool WriteHexFile(QIODevice &out, const ImageBytes &image, std::uint32_t length) {
    return WriteHexRange(out, image, 0, length);
}

bool WriteHexRange(QIODevice &out, const ImageBytes &image, std::uint32_t first, std::uint32_t count) {
    constexpr std::uint32_t bytesPerRecord = 16;
    first = std::min<std::uint32_t>(first, ImageSize);
    // `first` is cut before this line so that the subtraction cannot wrap. From 0xFFF8 with a
    // count of 100, 8 bytes remain; from 65536 on none do, and only the end record is written.
    count = std::min<std::uint32_t>(count, ImageSize - first);
    bool allWritten = true;
    for (std::uint32_t offset = 0; offset < count; offset += bytesPerRecord) {
        // The last record takes what is left: 40 bytes become records of 16, 16 and 8.
        const std::uint32_t n = std::min(bytesPerRecord, count - offset);
        allWritten &= WriteRecord(out, first + offset, 0x00, image.data() + first + offset, n);
    }
    allWritten &= WriteRecord(out, 0, 0x01, nullptr, 0);
    // The cast gives null for a device that is not a file, such as a memory buffer, and the flush
    // is then left out.
    if (auto *file = qobject_cast<QFileDevice *>(&out))
        allWritten &= file->flush();
    return allWritten;
}
