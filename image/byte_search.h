#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

enum class SearchDirection { Forward, Backward };

struct SearchHit {
    std::size_t address = 0; // where the found bytes begin
    bool wrapped = false;    // found only past the end (forward) or the beginning (backward)
    friend bool operator==(const SearchHit &, const SearchHit &) = default;
};

// Looks for `pattern` in `bytes` as a search goes on from a place in a document. Forward: the first
// occurrence that begins at `from` or later, otherwise, wrapping round, the first that begins before
// it. Backward: the last occurrence that begins before `from`, otherwise the last that begins at or
// after it. An occurrence lies wholly within `bytes`: it does not run from the end into the
// beginning. Nothing for an empty pattern or when the bytes hold no occurrence; `from` past the end
// counts as the end.
std::optional<SearchHit> FindBytes(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> pattern,
                                   std::size_t from, SearchDirection direction);

// Bytes as people write them: pairs of hex digits in either case, "DEADBEEF", "de ad be ef",
// "DE,AD"; spaces, tabs and commas may stand between bytes, but not inside one, and a leading
// "0x" is taken as written in C. Nothing for no bytes, an odd digit or any other character.
std::optional<QByteArray> ParseHexBytes(QStringView text);

// The bytes as "DE AD BE EF", which ParseHexBytes reads back.
QString HexBytesText(std::span<const std::uint8_t> bytes);
