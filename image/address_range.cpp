#include "address_range.h"

#include <algorithm>
#include <limits>

AddressRange UnitsCovering(AddressRange range, std::uint32_t unit) {
    const std::uint32_t start = range.start - range.start % unit;
    const std::uint32_t end = (range.end() + unit - 1) / unit * unit;
    return {start, end - start};
}

bool OnUnitBoundaries(AddressRange range, std::uint32_t unit) {
    return range.start % unit == 0 && range.end() % unit == 0;
}

AddressRange Overlap(AddressRange a, AddressRange b) {
    const std::uint32_t start = std::max(a.start, b.start);
    const std::uint32_t end = std::min(a.end(), b.end());
    return end > start ? AddressRange{start, end - start} : AddressRange{start, 0};
}

std::optional<std::uint64_t> ParseWholeNumber(const QString &text, bool &overflow) {
    constexpr std::uint64_t Largest = std::numeric_limits<std::uint64_t>::max();
    overflow = false;
    const bool hex = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    const QString digits = hex ? text.mid(2) : text;
    const std::uint64_t base = hex ? 16 : 10;
    if (digits.isEmpty())
        return std::nullopt;
    std::uint64_t number = 0;
    for (const QChar c : digits) {
        const int digit = c.isDigit() && c.unicode() < 0x80 ? c.unicode() - '0'
                          : hex && c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')
                              ? c.toLower().unicode() - 'a' + 10
                              : -1;
        if (digit < 0)
            return std::nullopt;
        if (number > (Largest - static_cast<std::uint64_t>(digit)) / base)
            overflow = true;
        else
            number = number * base + static_cast<std::uint64_t>(digit);
    }
    if (overflow)
        return std::nullopt;
    return number;
}

RangeParse ParseAddressRange(const QString &text, std::uint32_t capacity) {
    RangeParse parse;
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    const qsizetype plus = text.indexOf(QLatin1Char('+'));
    const qsizetype split = colon >= 0 ? colon : plus;
    if (split < 0 || (colon >= 0 && plus >= 0)) {
        parse.problem = RangeProblem::Syntax;
        return parse;
    }
    bool startOverflow = false;
    bool secondOverflow = false;
    const std::optional<std::uint64_t> start = ParseWholeNumber(text.left(split), startOverflow);
    const std::optional<std::uint64_t> second = ParseWholeNumber(text.mid(split + 1), secondOverflow);
    if ((!start && !startOverflow) || (!second && !secondOverflow)) {
        parse.problem = RangeProblem::Syntax;
        return parse;
    }
    // A number past 64 bits is past every chip; so is any range that a 64-bit end cannot hold.
    if (startOverflow || secondOverflow) {
        parse.problem = RangeProblem::PastChip;
        return parse;
    }
    std::uint64_t end = 0; // one past the last address
    if (colon >= 0) {
        if (*second < *start) {
            parse.problem = RangeProblem::Reversed;
            return parse;
        }
        end = *second + 1;
    } else {
        if (*second == 0) {
            parse.problem = RangeProblem::Empty;
            return parse;
        }
        if (*second > std::numeric_limits<std::uint64_t>::max() - *start) {
            parse.problem = RangeProblem::PastChip;
            return parse;
        }
        end = *start + *second;
    }
    // An END of the largest 64-bit number wraps the end to 0.
    if (end == 0 || end > capacity) {
        parse.problem = RangeProblem::PastChip;
        return parse;
    }
    parse.range = {static_cast<std::uint32_t>(*start), static_cast<std::uint32_t>(end - *start)};
    return parse;
}
