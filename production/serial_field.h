#pragma once

#include "image/address_range.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>

// Where and how each chip of a production run gets its own number: a field of the image, written
// and verified with the rest of it. The field is the prefix's ASCII bytes followed by the number in
// its encoding; the width counts the number's own bytes (le, be, bcd) or characters (dec, hex).
enum class SerialEncoding {
    LittleEndian, // "le": binary, lowest byte first
    BigEndian,    // "be": binary, highest byte first
    Bcd,          // "bcd": two decimal digits a byte, the first digit in the high nibble, highest first
    Decimal,      // "dec": ASCII digits 0-9, zero-padded on the left
    Hex,          // "hex": ASCII digits 0-9 A-F, zero-padded on the left
};

// The encoding's name on the command line: "le", "be", "bcd", "dec", "hex".
QString SerialEncodingName(SerialEncoding encoding);

struct SerialField {
    std::uint32_t address = 0;
    SerialEncoding encoding = SerialEncoding::LittleEndian;
    int width = 0;
    QByteArray prefix; // printable ASCII

    // The field's bytes in the image: the prefix and the number.
    std::uint32_t length() const {
        return static_cast<std::uint32_t>(prefix.size()) + static_cast<std::uint32_t>(width);
    }
    // The largest number the field holds.
    std::uint64_t largest() const;
    friend bool operator==(const SerialField &, const SerialField &) = default;
};

// The widths each encoding takes: 1 to 8 bytes of binary (64 bits), 1 to 10 bytes of BCD and 1 to 20
// decimal or 16 hex characters (each enough for any 64-bit number).
int SerialWidthLimit(SerialEncoding encoding);
// The longest prefix: a label such as "SN-" or a product code, not a second image.
constexpr int SerialPrefixLimit = 32;

// The numbers a run hands out: `start`, then every `step`, never past `last`.
struct SerialPlan {
    SerialField field;
    std::uint64_t start = 0;
    std::uint64_t step = 1;
    std::optional<std::uint64_t> last;

    // The highest number any chip of the run may get: `last`, or what the field holds.
    std::uint64_t limit() const { return last.value_or(field.largest()); }
};

// Which value of the command line a problem is about.
enum class SerialOption { Field, Prefix, Start, Step, Last };

enum class SerialProblem {
    None,
    BadFieldSyntax,   // not ADDR:ENCODING:WIDTH
    BadAddress,       // not a whole number, decimal or 0x hex
    UnknownEncoding,  // not le, be, bcd, dec or hex
    BadWidth,         // not a whole number, or outside 1 to the encoding's limit (`limit`)
    PrefixNotAscii,   // a byte outside printable ASCII (`value`: its position from 0)
    PrefixTooLong,    // longer than SerialPrefixLimit
    BadNumber,        // start, step or last: not a whole number (negative, empty, letters)
    NumberTooLarge,   // start, step or last beyond 64 bits
    MissingStart,     // numbering asked for without a first number
    ZeroStep,         // a step of 0 would hand out one number forever
    LastBelowStart,   // `value` the last, `limit` the start
    DoesNotFit,       // the number `value` (start or last) is larger than the field holds (`limit`)
    FieldOutsideChip, // the field ends at `value`, past the chip's `limit` bytes
    FieldPastImage,   // the field ends at `value`, past the `limit` bytes the write covers
    FieldNotInRange,  // the field from `value` to `limit` (one past) is not inside the range written
    BadPageSize,      // a page size of 0: nothing could be written
};

// What went wrong, as data; texts/production_texts.h puts it into words.
struct SerialError {
    SerialProblem problem = SerialProblem::None;
    SerialOption option = SerialOption::Field;
    QString text; // the value as given
    std::uint64_t value = 0;
    std::uint64_t limit = 0;

    explicit operator bool() const { return problem != SerialProblem::None; }
    friend bool operator==(const SerialError &, const SerialError &) = default;
};

// The options as the command line gives them; an empty `start` is none given.
struct SerialOptionTexts {
    QString field;  // ADDR:ENCODING:WIDTH
    QString prefix; // may be empty
    QString start;
    QString step = QStringLiteral("1");
    QString last; // empty: no limit but the field's
};

struct SerialPlanParse {
    SerialPlan plan;
    SerialError error;
};

// Reads the options and checks them against each other: every number the run may hand out, up to
// `last`, must fit the field. Nothing here knows the chip or the image: see CheckSerialPlacement.
SerialPlanParse ParseSerialPlan(const SerialOptionTexts &texts);

// A whole number as the options take it: decimal, or hex after 0x; no sign, no spaces.
std::optional<std::uint64_t> ParseSerialNumber(const QString &text, bool &overflow);

// Where the write reaches: a write covers the image from address 0 up to the image's length, as far
// as the chip goes, in blocks of at most a page from address 0 (so each page the field touches is
// written whole, as the image holds it). A field that ends past the chip, or past what the write
// covers, would leave its number unwritten, or half written, in a chip that then verifies: refused.
struct SerialPlacement {
    SerialError error;
    std::uint32_t covered = 0;   // bytes the write covers from address 0
    std::uint32_t firstPage = 0; // address of the first and the last block that carry the field
    std::uint32_t lastPage = 0;
};
SerialPlacement CheckSerialPlacement(const SerialField &field, std::uint32_t imageLength,
                                     std::uint32_t capacity, std::uint32_t pageSize);
// The same for a write of `written` alone (`covered` its length): the field must lie inside it.
SerialPlacement CheckSerialPlacement(const SerialField &field, AddressRange written, std::uint32_t capacity,
                                     std::uint32_t pageSize);

// The field's bytes for `number`, or nothing when the field cannot hold it.
std::optional<QByteArray> EncodeSerial(const SerialField &field, std::uint64_t number);

// Puts the field for `number` into the image. False, and the image untouched, when the number does
// not fit or the field is not inside `image`.
bool PutSerial(std::span<std::uint8_t> image, const SerialField &field, std::uint64_t number);
