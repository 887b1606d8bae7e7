#include "reply_stream.h"

#include "programmer_link.h"

#include <algorithm>
#include <array>
#include <optional>

NextReply FindNextReply(const std::uint8_t *bytes, std::uint32_t count, std::span<const int> lengths,
                        bool quiet) {
    // The longest first: a shorter frame counts only where no longer one stands.
    std::array<int, 8> longestFirst{};
    const auto kinds = std::min(lengths.size(), longestFirst.size());
    std::copy_n(lengths.begin(), kinds, longestFirst.begin());
    std::sort(longestFirst.begin(), longestFirst.begin() + static_cast<std::ptrdiff_t>(kinds),
              std::greater<>());
    std::optional<std::uint32_t> unfinished;
    for (std::uint32_t at = 0; at < count; ++at) {
        if (bytes[at] != FrameStart)
            continue;
        const std::uint32_t left = count - at;
        for (std::size_t kind = 0; kind < kinds; ++kind) {
            const int n = longestFirst[kind];
            if (left < static_cast<std::uint32_t>(n + 2)) {
                // A frame that has started here may still be completed by bytes to come.
                if (!quiet)
                    return {false, at, 0};
                if (!unfinished)
                    unfinished = at;
                continue;
            }
            if (ReplyValid(bytes + at, left, n))
                return {true, at, n};
        }
    }
    return {false, unfinished.value_or(count), 0};
}
