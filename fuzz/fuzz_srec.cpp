// Whole S-record files through the streaming line assembly and the record parser. The same text is
// loaded three ways (in one piece, in chunks drawn from the text itself, one character at a time) and
// every way must give the same result and the same image; each load checks that nothing was stored
// outside the image, and a file that loads must come back the same through the program's own writer.

#include "fuzz_check.h"
#include "fuzz_text_support.h"
#include "image/srec.h"

#include <QBuffer>
#include <QByteArray>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

using fuzz_text::GuardedImage;
using fuzz_text::SplitSource;

struct Load {
    std::unique_ptr<GuardedImage> target = std::make_unique<GuardedImage>();
    SrecLoadResult result;
};

// Line ends as the reader counts them: CR, LF, and CR LF as one; a last line without one counts too.
std::int64_t Lines(QByteArrayView text) {
    std::int64_t ends = 0;
    bool afterCarriageReturn = false;
    for (const char c : text) {
        if (c == '\r' || (c == '\n' && !afterCarriageReturn))
            ++ends;
        afterCarriageReturn = c == '\r';
    }
    const bool openLine = !text.empty() && text.back() != '\r' && text.back() != '\n';
    return ends + (openLine ? 1 : 0);
}

bool AllowedFinalCode(SrecResult code) {
    switch (code) {
    case SrecResult::MissingS:
    case SrecResult::BadDigit:
    case SrecResult::BadChecksum:
    case SrecResult::UnsupportedType:
    case SrecResult::MissingEndRecord:
    case SrecResult::BadLength:
    case SrecResult::PastImage:
    case SrecResult::Contradiction:
    case SrecResult::WrongRecordCount:
    case SrecResult::EndRecord:
        return true;
    case SrecResult::Accepted:
        return false;
    }
    return false;
}

void CheckLoad(const Load &load, QByteArrayView text) {
    const GuardedImage &t = *load.target;
    FUZZ_CHECK(t.FencesIntact(), "a store landed beside the image");
    FUZZ_CHECK(t.length <= ImageSize, "ImageLength past the image");
    FUZZ_CHECK(AllowedFinalCode(load.result.code), "a finished load with a code outside the allowed set");
    FUZZ_CHECK(load.result.line >= 1, "a line number below 1");
    const std::int64_t lineCeiling = Lines(text) + (load.result.code == SrecResult::MissingEndRecord ? 1 : 0);
    FUZZ_CHECK(load.result.line <= std::max<std::int64_t>(lineCeiling, 1), "a line number past the text");
    FUZZ_CHECK(std::all_of(t.image.begin() + static_cast<std::ptrdiff_t>(t.length), t.image.end(),
                           [](std::uint8_t b) { return b == 0xFF; }),
               "a byte stored at or past ImageLength");
    FUZZ_CHECK(t.length == 0 || text.contains('S'), "bytes from a text without a record");
}

void CheckSame(const Load &a, const Load &b, const char *what) {
    FUZZ_CHECK(a.result == b.result, what);
    FUZZ_CHECK(a.target->length == b.target->length, what);
    FUZZ_CHECK(a.target->image == b.target->image, what);
}

Load LoadWhole(QByteArrayView text) {
    Load load;
    load.result = LoadSrec(text, load.target->image, load.target->length);
    CheckLoad(load, text);
    return load;
}

Load LoadInChunks(QByteArrayView text, bool oneByOne) {
    Load load;
    SrecLoader loader(load.target->image, load.target->length);
    SplitSource split(text, 700);
    qsizetype at = 0;
    SrecLoadResult fed;
    while (at < text.size()) {
        const qsizetype take =
            std::min<qsizetype>(oneByOne ? 1 : static_cast<qsizetype>(split.Next()), text.size() - at);
        fed = loader.Feed(text.sliced(at, take));
        FUZZ_CHECK(fed.line >= 1, "a line number below 1 while feeding");
        at += take;
    }
    load.result = loader.Finish();
    FUZZ_CHECK(!fed.Finished() || fed == load.result, "Finish changed a result that was already final");

    // A finished load is final: more text neither changes the result nor touches the image.
    const ImageBytes before = load.target->image;
    const std::uint32_t lengthBefore = load.target->length;
    const SrecLoadResult again = loader.Feed("S1040000005B\r\nS9030000FC\r\n");
    FUZZ_CHECK(again == load.result, "a final result changed after more input");
    FUZZ_CHECK(load.target->image == before && load.target->length == lengthBefore,
               "input after a final result reached the image");
    CheckLoad(load, text);
    return load;
}

// What loaded must survive being written by the program's own writer and read back.
void CheckRoundTrip(const Load &load) {
    QBuffer file;
    file.open(QIODevice::WriteOnly);
    FUZZ_CHECK(WriteSrecFile(file, load.target->image, 0, load.target->length), "writing to memory failed");
    file.close();
    const Load back = LoadWhole(QByteArrayView(file.data()));
    FUZZ_CHECK(back.result.Succeeded(), "the written file does not load");
    FUZZ_CHECK(back.target->length == load.target->length, "the written file loads with another length");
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
