/*
 * Finds a byte pattern in a buffer from a given position, wrapping round once, and converts
 * between typed hex text and bytes. A search splits the possible starting places at `from` and
 * scans one side, then the other, so a hit on the second side is the wrapped one. Hex parsing
 * gives up on the whole text at the first bad character, so no partial result comes back.
 */
#include "byte_search.h"

#include "intel_hex.h"

#include <algorithm>

namespace {

using Bytes = std::span<const std::uint8_t>;

// The first occurrence that begins in [first, last), when one does.
std::optional<std::size_t> FirstBeginningIn(Bytes bytes, Bytes pattern, std::size_t first, std::size_t last) {
    // A match may begin at last - 1 and run on past `last`, so the window reaches pattern.size() -
    // 1 further: with last 10 and three pattern bytes it ends at 12, taking in a match at 9 to 11.
    // The pattern must not be empty, which FindBytes ensures.
    const std::size_t end = std::min(bytes.size(), last + pattern.size() - 1);
    if (first >= end)
        return std::nullopt;
    const auto found =
        std::search(bytes.begin() + static_cast<std::ptrdiff_t>(first),
                    bytes.begin() + static_cast<std::ptrdiff_t>(end), pattern.begin(), pattern.end());
    if (found == bytes.begin() + static_cast<std::ptrdiff_t>(end))
        return std::nullopt;
    return static_cast<std::size_t>(found - bytes.begin());
}

// The last occurrence that begins in [first, last), when one does.
std::optional<std::size_t> LastBeginningIn(Bytes bytes, Bytes pattern, std::size_t first, std::size_t last) {
    const std::size_t end = std::min(bytes.size(), last + pattern.size() - 1);
    if (first >= end)
        return std::nullopt;
    const auto found =
        std::find_end(bytes.begin() + static_cast<std::ptrdiff_t>(first),
                      bytes.begin() + static_cast<std::ptrdiff_t>(end), pattern.begin(), pattern.end());
    if (found == bytes.begin() + static_cast<std::ptrdiff_t>(end))
        return std::nullopt;
    return static_cast<std::size_t>(found - bytes.begin());
}

bool IsSeparator(QChar c) {
    return c == u' ' || c == u'\t' || c == u',';
}

} // namespace

std::optional<SearchHit> FindBytes(Bytes bytes, Bytes pattern, std::size_t from, SearchDirection direction) {
    if (pattern.empty() || pattern.size() > bytes.size())
        return std::nullopt;
    from = std::min(from, bytes.size());
    std::optional<std::size_t> found;
    if (direction == SearchDirection::Forward) {
        if ((found = FirstBeginningIn(bytes, pattern, from, bytes.size())))
            return SearchHit{*found, false};
        // This also finds a match that begins before `from` but runs across it, which the first
        // scan could not see.
        if ((found = FirstBeginningIn(bytes, pattern, 0, from)))
            return SearchHit{*found, true};
    } else {
        if ((found = LastBeginningIn(bytes, pattern, 0, from)))
            return SearchHit{*found, false};
        if ((found = LastBeginningIn(bytes, pattern, from, bytes.size())))
            return SearchHit{*found, true};
    }
    return std::nullopt;
}

std::optional<QByteArray> ParseHexBytes(QStringView text) {
    text = text.trimmed();
    if (text.startsWith(u"0x", Qt::CaseInsensitive))
        text = text.mid(2);
    QByteArray bytes;
    qsizetype i = 0;
    while (i < text.size()) {
        if (IsSeparator(text[i])) {
            ++i;
            continue;
        }
        if (i + 1 >= text.size())
            return std::nullopt;
        // A cast to char keeps only the low byte, so U+0141 would pass as 'A'; a character outside
        // ASCII becomes 16 instead, which the check below refuses.
        const int high = text[i].unicode() < 0x80 ? HexDigit(static_cast<char>(text[i].unicode())) : 16;
        const int low =
            text[i + 1].unicode() < 0x80 ? HexDigit(static_cast<char>(text[i + 1].unicode())) : 16;
        if (high > 15 || low > 15)
            return std::nullopt;
        bytes.append(static_cast<char>(high << 4 | low));
        i += 2;
    }
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

QString HexBytesText(Bytes bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    QString text;
    // Three characters a byte is one more than needed, since no space precedes the first: four
    // bytes reserve 12 and fill 11.
    text.reserve(static_cast<qsizetype>(bytes.size() * 3));
    for (const std::uint8_t byte : bytes) {
        if (!text.isEmpty())
            text += u' ';
        text += QLatin1Char(digits[byte >> 4]);
        text += QLatin1Char(digits[byte & 0x0F]);
    }
    return text;
}
