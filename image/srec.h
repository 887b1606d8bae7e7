#pragma once

#include "image_bytes.h"
#include "line_breaks.h"

#include <QByteArrayView>

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>

class QIODevice;

// Result of one S-record line, and of a whole load. The numbers are the ones the user sees in the
// error box beside the line number, so they must not change. Codes 1 to 5 mean what they mean for
// Intel HEX, so that one table explains both readers as far as they go alike.
enum class SrecResult : std::uint8_t {
    Accepted = 0,          // line applied, the load goes on
    MissingS = 1,          // the line does not begin with 'S'
    BadDigit = 2,          // a character after the record type that is no hex digit
    BadChecksum = 3,       // the checksum is not the ones' complement of the sum of count, address and data
    UnsupportedType = 4,   // S4, or 'S' followed by no digit
    MissingEndRecord = 5,  // the input ended before an end record (never returned for a line)
    BadLength = 6,         // the byte count is not the number of bytes on the line, or leaves no room for
                           // the address and the checksum; a count or end record that carries data
    PastImage = 7,         // a data byte at an address past 0xFFFF, beyond the largest chip
    Contradiction = 8,     // a byte an earlier record gave with another value
    WrongRecordCount = 9,  // an S5 or S6 count that is not the number of data records before it
    EndRecord = 16,        // the load is complete
};

struct SrecLoadResult {
    SrecResult code = SrecResult::Accepted;
    // The line the result belongs to, counted from 1: the failing line, the line that completed the
    // load, or for MissingEndRecord one past the last line.
    std::int32_t line = 1;

    bool Succeeded() const { return code == SrecResult::EndRecord; }
    bool Finished() const { return code != SrecResult::Accepted; }
    friend bool operator==(const SrecLoadResult &, const SrecLoadResult &) = default;
};

// The longest line a record can take: 'S', the type, and the count byte with its 255 bytes in hex.
inline constexpr std::size_t SrecLineMax = 2 + 2 * 256;

// Assembles S-record text into lines and applies each line as it completes. Fed in chunks of any size;
// the result does not depend on how the input is split. A line ends at CR, at LF, or at CR LF taken as
// one line end; the last line needs none. Blanks (spaces, tabs) at the end of a line are ignored, an
// empty line counts but applies nothing; everything else on a line is held to the record's layout.
//
// Records may come in any order, and a byte may be given twice with the same value: a linker's output
// in section order and two overlapping copies of one table are both sound. A byte given twice with two
// values has no one right value for the chip, so that is an error, as it is for srec_cat. Nothing of a
// record is stored unless the whole record is valid.
//
// The load is complete at an end record (S7, S8 or S9), or at the end of the input when the last record
// is a count (S5 or S6) that matched: srec_cat ends a file so when it knows no start address. Either
// proves that the file was not cut short; a file that simply stops after a data record may have lost
// its last records, and is refused.
class SrecLoader {
public:
    // The caller prepares the image (all 0xFF, length 0) before the first chunk.
    SrecLoader(ImageBytes &image, std::uint32_t &imageLength);

    // Returns a result with code Accepted while more input is wanted. Once the end record or an error has
    // been reached, the result is final: later input is ignored and the same result is returned.
    SrecLoadResult Feed(QByteArrayView chunk);

    // To be called when the input is exhausted: a last line without its line end is applied, and an
    // unfinished load fails with MissingEndRecord.
    SrecLoadResult Finish();

private:
    void EndLine();
    SrecResult ParseLine();

    ImageBytes &image_;
    std::uint32_t &imageLength_;
    std::array<char, SrecLineMax> line_{};
    std::size_t length_ = 0;
    bool overlong_ = false;
    // Blanks seen since the last other character: kept only when something follows them on the line.
    std::size_t blanks_ = 0;
    LineBreaks lineBreaks_;
    std::uint64_t dataRecords_ = 0;
    // The last record so far was a count that matched, on this line.
    bool endsWithCount_ = false;
    std::int32_t countLine_ = 0;
    std::bitset<ImageSize> given_;
    SrecLoadResult result_;
};

// Loads a whole S-record text into a prepared image; for tests and fuzzing, the file choice streams.
SrecLoadResult LoadSrec(QByteArrayView text, ImageBytes &image, std::uint32_t &imageLength);

// Writes image[first, first + count) as S-records: an S0 header, S1 records of 16 bytes at their own
// 16-bit addresses, an S5 with their number and the S9 end record, each line with CR LF and in one
// write. The range is cut to the image. Like WriteHexFile, a failed write does not stop the writer,
// the result says whether every write (and a file device's flush) succeeded, and the device is left
// open for its owner to close or commit.
bool WriteSrecFile(QIODevice &out, const ImageBytes &image, std::uint32_t first, std::uint32_t count);
