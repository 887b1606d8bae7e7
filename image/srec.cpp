/*
 * Reads S-record text into a chip image and writes an image out as such text. Feed gathers
 * characters into one line buffer, EndLine has ParseLine check and apply each finished line, and
 * the first verdict other than Accepted becomes the final result. Finish must come last, because
 * it settles an unterminated line and an input that ends in a count. Records go straight into the
 * caller's image, so those applied before a failing line stay there. The writer shares no state
 * with the reader and sends each record through WriteRecord.
 */
#include "srec.h"

#include "intel_hex.h"

#include <QFileDevice>
#include <QIODevice>

#include <algorithm>
#include <limits>

namespace {

// Bytes of the address field by record type; 0 marks S4, which has no defined layout.
constexpr std::array<std::size_t, 10> AddressBytes = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

SrecLoader::SrecLoader(ImageBytes &image, std::uint32_t &imageLength)
    : image_(image), imageLength_(imageLength) {}

SrecLoadResult SrecLoader::Feed(QByteArrayView chunk) {
    const auto store = [this](char c) {
        // A line of exactly 514 characters still fits; the next one only sets the flag, and the
        // rest of the line is dropped.
        if (length_ == line_.size()) {
            overlong_ = true;
            return;
        }
        line_[length_++] = c;
    };
    for (const char c : chunk) {
        if (result_.Finished())
            break;
        if (lineBreaks_.Ends(c)) {
            EndLine();
        } else if (c == '\n') {
            // The LF of a CR LF.
        } else if (IsBlank(c)) {
            // Counting instead of storing lets a line end discard trailing blanks, however many,
            // and carries them across a chunk boundary.
            ++blanks_;
        } else {
            // Blanks inside a line are characters of it, and no hex digit.
            for (; blanks_ > 0 && !overlong_; --blanks_)
                store(' ');
            // The loop stops early once the line overflows, so a remainder may be left to clear.
            blanks_ = 0;
            store(c);
        }
    }
    return result_;
}

void SrecLoader::EndLine() {
    const SrecResult code = ParseLine();
    length_ = 0;
    overlong_ = false;
    blanks_ = 0;
    // The line number moves on only after an accepted line, so an error or end record keeps its
    // own.
    if (code != SrecResult::Accepted) {
        result_.code = code;
        return;
    }
    // Saturates instead of overflowing: only a file of two thousand million empty lines gets this far.
    if (result_.line < std::numeric_limits<std::int32_t>::max())
        ++result_.line;
}

SrecResult SrecLoader::ParseLine() {
    if (length_ == 0 && !overlong_)
        return SrecResult::Accepted;
    // Whatever this line turns out to be, the last record is no longer a count.
    endsWithCount_ = false;
    // The flag is set only when the buffer is full, so the first character is there to read.
    if (overlong_)
        return line_[0] == 'S' ? SrecResult::BadLength : SrecResult::MissingS;
    const char *text = line_.data();
    if (text[0] != 'S')
        return SrecResult::MissingS;
    if (length_ < 2 || text[1] < '0' || text[1] > '9')
        return SrecResult::UnsupportedType;
    const auto type = static_cast<std::size_t>(text[1] - '0');
    const std::size_t addressBytes = AddressBytes[type];
    if (addressBytes == 0)
        return SrecResult::UnsupportedType;

    const std::size_t digits = length_ - 2;
    for (std::size_t i = 2; i < length_; ++i)
        if (HexDigit(text[i]) > 15)
            return SrecResult::BadDigit;
    if (digits % 2 != 0 || digits == 0)
        return SrecResult::BadLength;
    // The line buffer allows at most 512 digits after the type, which is 256 bytes.
    std::array<std::uint8_t, 256> bytes{};
    const std::size_t byteCount = digits / 2;
    for (std::size_t i = 0; i < byteCount; ++i)
        bytes[i] = static_cast<std::uint8_t>(HexDigit(text[2 + 2 * i]) * 16 + HexDigit(text[3 + 2 * i]));
    const std::size_t count = bytes[0];
    // The count leaves itself out: 16 data bytes at a 2-byte address give 2 + 16 + 1 = 19, with 20
    // bytes on the line. The second test keeps dataCount below from wrapping under zero.
    if (count != byteCount - 1 || count < addressBytes + 1)
        return SrecResult::BadLength;

    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < byteCount - 1; ++i)
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
    // The cast drops the high bits that ~ gains by promotion to int. For S9030000FC the sum is 03
    // and its complement FC.
    if (static_cast<std::uint8_t>(~sum) != bytes[byteCount - 1])
        return SrecResult::BadChecksum;

    // 64 bits keep the range check honest: 0xFFFFFFFF plus one data byte would wrap to 0 in 32
    // bits and pass.
    std::uint64_t address = 0;
    for (std::size_t i = 0; i < addressBytes; ++i)
        address = address << 8 | bytes[1 + i];
    const std::uint8_t *data = bytes.data() + 1 + addressBytes;
    const std::size_t dataCount = count - addressBytes - 1;

    switch (type) {
    case 0:
        // The header says who made the file; the chip has no use for it.
        return SrecResult::Accepted;
    case 1:
    case 2:
    case 3: {
        if (dataRecords_ < std::numeric_limits<std::uint64_t>::max())
            ++dataRecords_;
        // A data record without data counts for S5 and S6, but its address is not checked and the
        // length stays as it is.
        if (dataCount == 0)
            return SrecResult::Accepted;
        if (address + dataCount > ImageSize)
            return SrecResult::PastImage;
        const auto first = static_cast<std::uint32_t>(address);
        // All bytes are compared before any is stored, so a contradiction leaves the image
        // untouched. given_ tells a byte from a record apart from the caller's fill.
        for (std::size_t i = 0; i < dataCount; ++i)
            if (given_[first + i] && image_[first + i] != data[i])
                return SrecResult::Contradiction;
        for (std::size_t i = 0; i < dataCount; ++i) {
            image_[first + i] = data[i];
            given_[first + i] = true;
        }
        // The length is the highest end reached, not the number of bytes given; gaps keep the
        // caller's fill.
        imageLength_ = std::max(imageLength_, first + static_cast<std::uint32_t>(dataCount));
        return SrecResult::Accepted;
    }
    case 5:
    case 6:
        if (dataCount != 0)
            return SrecResult::BadLength;
        // A count that disagrees means records were lost or added on the way: the file is not the one
        // that was counted.
        if (address != dataRecords_)
            return SrecResult::WrongRecordCount;
        endsWithCount_ = true;
        // Empty lines may still follow and advance result_.line, so Finish needs this line number
        // kept apart.
        countLine_ = result_.line;
        return SrecResult::Accepted;
    default:
        // S7, S8, S9 carry the start address of a program, which a memory chip does not run.
        return dataCount == 0 ? SrecResult::EndRecord : SrecResult::BadLength;
    }
}

SrecLoadResult SrecLoader::Finish() {
    // This comes first because the unterminated line may itself be the end record, a count, or a
    // data record that cancels an earlier count.
    if (!result_.Finished() && (length_ != 0 || overlong_))
        EndLine();
    if (!result_.Finished() && endsWithCount_) {
        result_.code = SrecResult::EndRecord;
        result_.line = countLine_;
    }
    if (!result_.Finished())
        result_.code = SrecResult::MissingEndRecord;
    return result_;
}

SrecLoadResult LoadSrec(QByteArrayView text, ImageBytes &image, std::uint32_t &imageLength) {
    SrecLoader loader(image, imageLength);
    loader.Feed(text);
    return loader.Finish();
}

namespace {

// The caller keeps addressBytes + count + 1 within 255, which the count byte and the buffer can
// hold; data may be null when count is 0.
bool WriteRecord(QIODevice &out, char type, std::uint32_t address, std::size_t addressBytes,
                 const std::uint8_t *data, std::size_t count) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::array<char, SrecLineMax + 2> line;
    std::size_t position = 0;
    std::uint8_t sum = 0;
    const auto put = [&](std::uint8_t byte) {
        sum = static_cast<std::uint8_t>(sum + byte);
        line[position++] = digits[byte >> 4];
        line[position++] = digits[byte & 0x0F];
    };
    line[position++] = 'S';
    line[position++] = type;
    put(static_cast<std::uint8_t>(addressBytes + count + 1));
    for (std::size_t i = addressBytes; i > 0; --i)
        put(static_cast<std::uint8_t>(address >> (8 * (i - 1))));
    for (std::size_t i = 0; i < count; ++i)
        put(data[i]);
    // The complement is taken before put adds it to the sum. A count of 3 sums 03 + 00 + 03 = 06
    // and ends in F9.
    put(static_cast<std::uint8_t>(~sum));
    line[position++] = '\r';
    line[position++] = '\n';
    const auto size = static_cast<qint64>(position);
    return out.write(line.data(), size) == size;
}

} // namespace

bool WriteSrecFile(QIODevice &out, const ImageBytes &image, std::uint32_t first, std::uint32_t count) {
    constexpr std::uint32_t bytesPerRecord = 16;
    // Cutting first before count keeps the subtraction from wrapping. A start of 0xFFF8 with 32
    // bytes leaves 8.
    first = std::min<std::uint32_t>(first, ImageSize);
    count = std::min<std::uint32_t>(count, ImageSize - first);
    static constexpr std::uint8_t header[] = {'o', 'r', 'm', 'i', 's', '2', '4'};
    bool allWritten = WriteRecord(out, '0', 0, 2, header, sizeof header);
    std::uint32_t records = 0;
    for (std::uint32_t offset = 0; offset < count; offset += bytesPerRecord, ++records) {
        // The last record may be shorter: 20 bytes make records of 16 and 4. An empty range writes
        // no S1 and a count of 0.
        const std::uint32_t n = std::min(bytesPerRecord, count - offset);
        allWritten &= WriteRecord(out, '1', first + offset, 2, image.data() + first + offset, n);
    }
    // At most 4,096 records of 16 bytes fill the image, well inside the S5's 16-bit count.
    allWritten &= WriteRecord(out, '5', records, 2, nullptr, 0);
    allWritten &= WriteRecord(out, '9', 0, 2, nullptr, 0);
    // A file device buffers its writes, so a full disk may show only at the flush.
    if (auto *file = qobject_cast<QFileDevice *>(&out))
        allWritten &= file->flush();
    return allWritten;
}
