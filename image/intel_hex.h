#pragma once

#include "image_bytes.h"
#include "line_breaks.h"

#include <QByteArrayView>

#include <array>
#include <cstddef>
#include <cstdint>

class QIODevice;

// Result of one record parse, and of a whole load. The numbers are the ones the user sees in
// "Ошибка %d в строке %d!", so they must not change.
enum class HexResult : std::uint8_t {
    Accepted = 0,         // record applied, the load goes on
    MissingColon = 1,     // the line does not begin with ':'
    BadField = 2,         // a field is not a pair of hex digits, or runs past the end of the line
    BadChecksum = 3,      // the bytes from count to checksum do not sum to 0
    UnsupportedType = 4,  // a record type other than 00, 01 and 02
    MissingEndRecord = 5, // the input ended before an end record (never returned by ParseHexRecord)
    EndRecord = 16,       // the end-of-file record: the load is complete
};

// Longest line the reader keeps. A longer line wraps and overwrites itself from the start, which is why
// a record can carry at most 122 data bytes (11 + 2 * 122 = 255 characters).
inline constexpr std::size_t LineBufferSize = 256;
inline constexpr std::size_t RecordDataSize = 128;
inline constexpr std::uint32_t MaxRecordCount = 122;

// Value of one hex digit in either case, or 16 for any other character.
int HexDigit(char c);

// Value of the two hex digits at line[position], high digit first, or 256 when either is not a hex digit
// or lies at or past `length`. Advances `position` by 2 in every case.
int HexByte(const char *line, std::size_t length, std::size_t &position);

// Parses the one record held in line[0, length) and applies it to the image. Reads nothing outside the
// line, stores nothing outside `image`, and stores nothing at all unless the whole record, checksum
// included, is valid. Data bytes that would land past 0xFFFF are dropped. Every record that reaches its
// checksum raises `imageLength` to its address + count, whatever its type, so it can reach 0xFFFF + 122.
HexResult ParseHexRecord(const char *line, std::size_t length, ImageBytes &image, std::uint32_t &imageLength);

struct HexLoadResult {
    HexResult code = HexResult::Accepted;
    // The line the result belongs to, counted from 1: the failing line, the end record's line, or for
    // MissingEndRecord one past the last complete line.
    std::int32_t line = 1;

    bool Succeeded() const { return code == HexResult::EndRecord; }
    bool Finished() const { return code != HexResult::Accepted; }
    friend bool operator==(const HexLoadResult &, const HexLoadResult &) = default;
};

// Assembles the text of a HEX file into lines and parses each line as it completes. Fed in chunks of any
// size, so a file never has to be held in memory whole; the result does not depend on how the input is
// split. A line ends at CR, at LF, or at CR LF taken as one line end. Characters below '0' (spaces, tabs,
// punctuation) are skipped anywhere. A line with no stored characters counts but applies nothing.
class IntelHexLoader {
public:
    // The caller prepares the image (all 0xFF, length 0) before the first chunk.
    IntelHexLoader(ImageBytes &image, std::uint32_t &imageLength);

    // Returns a result with code Accepted while more input is wanted. Once the end record or an error has
    // been reached, the result is final: later input is ignored and the same result is returned.
    HexLoadResult Feed(QByteArrayView chunk);

    // To be called when the input is exhausted; an unfinished load fails with MissingEndRecord.
    HexLoadResult Finish();

private:
    void EndLine();

    ImageBytes &image_;
    std::uint32_t &imageLength_;
    std::array<char, LineBufferSize> LineBuffer{};
    std::size_t position_ = 0;
    bool wrapped_ = false;
    LineBreaks lineBreaks_;
    HexLoadResult result_;
};

// Loads a whole HEX text into a prepared image; for tests and fuzzing, the file choice streams instead.
HexLoadResult LoadHex(QByteArrayView text, ImageBytes &image, std::uint32_t &imageLength);

// Appends `value` (its low 8 bits) to the line as two upper-case hex digits and adds it to the record
// checksum.
void PutHexByte(std::uint32_t value, std::uint8_t &checksum, std::array<char, LineBufferSize> &line,
                std::size_t &position);

// Writes image[0, length) as data records of 16 bytes at 16-bit addresses from 0, then the end record
// ":00000001FF", each line with CR LF and in one write. Lengths above ImageSize are cut to ImageSize.
// A failed write does not stop the writer: every line is still attempted, so the file is as complete as
// the device allows. Returns whether every write succeeded; a file device is also flushed, so an error
// held back by its buffer is reported too. The device is left open: its owner closes or commits it.
bool WriteHexFile(QIODevice &out, const ImageBytes &image, std::uint32_t length);

// Writes image[first, first + count) in the same way, the records at the bytes' own addresses from
// `first` on; the range is cut to the image. WriteHexFile is this from address 0.
bool WriteHexRange(QIODevice &out, const ImageBytes &image, std::uint32_t first, std::uint32_t count);
