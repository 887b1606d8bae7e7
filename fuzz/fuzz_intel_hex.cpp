// Whole HEX files through the streaming line assembly and the record parser. The same text is loaded
// three ways (in one piece, in chunks drawn from the text itself, one character at a time) and every
// way must give the same result and the same image; each load checks that nothing was stored outside
// the image and that what was stored is what a file would hold.

#include "fuzz_check.h"
#include "fuzz_text_support.h"
#include "image/intel_hex.h"

#include <QBuffer>
#include <QByteArray>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// Highest ImageLength a file may produce: a record at 0xFFFF of the longest count the reader takes. The
// caller only ever sizes the chip's range from it, but nothing past this may be claimed.
constexpr std::uint32_t LengthCeiling = 0xFFFF + MaxRecordCount;
static_assert(LengthCeiling <= 65790);

using fuzz_text::GuardedImage;
using fuzz_text::SplitSource;

struct Load {
    std::unique_ptr<GuardedImage> target = std::make_unique<GuardedImage>();
    HexLoadResult result;
};

// Line ends as the reader counts them: CR, LF, and CR LF as one.
std::int64_t LineEnds(QByteArrayView text) {
    std::int64_t ends = 0;
    bool afterCarriageReturn = false;
    for (const char c : text) {
        if (c == '\r' || (c == '\n' && !afterCarriageReturn))
            ++ends;
        afterCarriageReturn = c == '\r';
    }
    return ends;
}

bool AllowedFinalCode(HexResult code) {
    switch (code) {
    case HexResult::MissingColon:
    case HexResult::BadField:
    case HexResult::BadChecksum:
    case HexResult::UnsupportedType:
    case HexResult::MissingEndRecord:
    case HexResult::EndRecord:
        return true;
    case HexResult::Accepted:
        return false;
    }
    return false;
}

void CheckLoad(const Load &load, QByteArrayView text) {
    const GuardedImage &t = *load.target;
    FUZZ_CHECK(t.FencesIntact(), "a store landed beside the image");
    FUZZ_CHECK(t.length <= LengthCeiling, "ImageLength beyond the longest record at 0xFFFF");
    FUZZ_CHECK(AllowedFinalCode(load.result.code), "a finished load with a code outside the allowed set");
    FUZZ_CHECK(load.result.Succeeded() == (load.result.code == HexResult::EndRecord),
               "success disagrees with the end record");
    FUZZ_CHECK(load.result.line >= 1, "a line number below 1");
    // A record's result belongs to the line its line end completed; only a missing end record points one
    // past the last line.
    const std::int64_t lineCeiling =
        LineEnds(text) + (load.result.code == HexResult::MissingEndRecord ? 1 : 0);
    FUZZ_CHECK(load.result.line <= std::max<std::int64_t>(lineCeiling, 1), "a line number past the text");
    // Every stored byte belongs to a record that raised ImageLength past it, so the rest keeps its fill.
    const std::size_t claimed = std::min<std::size_t>(t.length, ImageSize);
    FUZZ_CHECK(std::all_of(t.image.begin() + static_cast<std::ptrdiff_t>(claimed), t.image.end(),
                           [](std::uint8_t b) { return b == 0xFF; }),
               "a byte stored at or past ImageLength");
}

void CheckSame(const Load &a, const Load &b, const char *what) {
    FUZZ_CHECK(a.result.code == b.result.code, what);
    FUZZ_CHECK(a.result.line == b.result.line, what);
    FUZZ_CHECK(a.target->length == b.target->length, what);
    FUZZ_CHECK(a.target->image == b.target->image, what);
}

Load LoadWhole(QByteArrayView text) {
    Load load;
    load.result = LoadHex(text, load.target->image, load.target->length);
    CheckLoad(load, text);
    return load;
}

Load LoadInChunks(QByteArrayView text, bool oneByOne) {
    Load load;
    IntelHexLoader loader(load.target->image, load.target->length);
    SplitSource split(text, 400);
    qsizetype at = 0;
    HexLoadResult fed;
    while (at < text.size()) {
        const qsizetype take =
            std::min<qsizetype>(oneByOne ? 1 : static_cast<qsizetype>(split.Next()), text.size() - at);
        fed = loader.Feed(text.sliced(at, take));
        FUZZ_CHECK(fed.line >= 1, "a line number below 1 while feeding");
        at += take;
    }
    load.result = loader.Finish();
    FUZZ_CHECK(!fed.Finished() || (fed.code == load.result.code && fed.line == load.result.line),
               "Finish changed a result that was already final");

    // A finished load is final: more text neither changes the result nor touches the image.
    if (load.result.code != HexResult::MissingEndRecord) {
        const ImageBytes before = load.target->image;
        const std::uint32_t lengthBefore = load.target->length;
        const HexLoadResult again = loader.Feed(":0100000000FF\r\n:00000001FF\r\n");
        FUZZ_CHECK(again.code == load.result.code && again.line == load.result.line,
                   "a final result changed after more input");
        FUZZ_CHECK(load.target->image == before && load.target->length == lengthBefore,
                   "input after a final result reached the image");
    }
    CheckLoad(load, text);
    return load;
}

// What loaded must survive being written by the program's own writer and read back.
void CheckRoundTrip(const Load &load) {
    QBuffer file;
    file.open(QIODevice::WriteOnly);
    FUZZ_CHECK(WriteHexFile(file, load.target->image, load.target->length), "writing to memory failed");
    file.close();
    const Load back = LoadWhole(QByteArrayView(file.data()));
    FUZZ_CHECK(back.result.Succeeded(), "the written file does not load");
    FUZZ_CHECK(back.target->length == std::min<std::uint32_t>(load.target->length, ImageSize),
               "the written file loads with another length");
    FUZZ_CHECK(back.target->image == load.target->image, "the written file loads into another image");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArrayView text(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const Load whole = LoadWhole(text);
    CheckSame(whole, LoadInChunks(text, false), "chunked load differs from the whole text");
    CheckSame(whole, LoadInChunks(text, true), "character-by-character load differs from the whole text");
    if (whole.result.Succeeded())
        CheckRoundTrip(whole);
    return 0;
}
