#pragma once

// What the fuzz targets of the text formats share: the image they load into, fenced, and the chunk
// lengths they feed a text in.

#include "image/image_bytes.h"

#include <QByteArrayView>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace fuzz_text {

constexpr std::uint8_t GuardByte = 0xA5;
constexpr std::size_t GuardSize = 64;

// The image with a fence on either side. ASan sees a store that leaves the allocation; the fences see one
// that lands in the neighbouring bytes of the same allocation, which ASan cannot.
struct GuardedImage {
    GuardedImage() {
        before.fill(GuardByte);
        image.fill(0xFF);
        after.fill(GuardByte);
    }
    bool FencesIntact() const {
        auto intact = [](const auto &fence) {
            return std::all_of(fence.begin(), fence.end(), [](std::uint8_t b) { return b == GuardByte; });
        };
        return intact(before) && intact(after);
    }

    std::array<std::uint8_t, GuardSize> before;
    ImageBytes image;
    std::array<std::uint8_t, GuardSize> after;
    std::uint32_t length = 0;
};

// Chunk lengths come from the text's own hash, so the run is repeatable for one input while the inputs
// libFuzzer tries split in ever different places, including empty chunks and a CR LF cut in two. One
// chunk in eight is long, up to `longest` characters, to cross whole lines.
class SplitSource {
public:
    SplitSource(QByteArrayView text, std::size_t longest) : longest_(longest) {
        for (const char c : text)
            state_ = (state_ ^ static_cast<std::uint8_t>(c)) * 0x100000001B3ull;
    }
    std::size_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return (state_ & 7) == 0 ? static_cast<std::size_t>(state_ >> 8) % longest_
                                 : static_cast<std::size_t>(state_ >> 8) % 12;
    }

private:
    std::size_t longest_;
    std::uint64_t state_ = 0xCBF29CE484222325ull;
};

} // namespace fuzz_text
