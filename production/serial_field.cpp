#include "serial_field.h"

#include "image/address_range.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace {

constexpr std::uint64_t NoLimit = std::numeric_limits<std::uint64_t>::max();

// base^digits − 1, or every 64-bit number when that is more.
std::uint64_t AllDigits(std::uint64_t base, int digits) {
    std::uint64_t largest = 1;
    for (int i = 0; i < digits; ++i) {
        if (largest > NoLimit / base)
            return NoLimit;
        largest *= base;
    }
    return largest - 1;
}

std::optional<SerialEncoding> EncodingNamed(const QString &name) {
    for (const SerialEncoding encoding : {SerialEncoding::LittleEndian, SerialEncoding::BigEndian,
                                          SerialEncoding::Bcd, SerialEncoding::Decimal, SerialEncoding::Hex})
        if (name == SerialEncodingName(encoding))
            return encoding;
    return std::nullopt;
}

SerialError Problem(SerialProblem problem, SerialOption option, const QString &text, std::uint64_t value = 0,
                    std::uint64_t limit = 0) {
    return SerialError{problem, option, text, value, limit};
}

// Reads one of start, step, last.
SerialError ReadNumber(const QString &text, SerialOption option, std::uint64_t &number) {
    bool overflow = false;
    const std::optional<std::uint64_t> value = ParseSerialNumber(text, overflow);
    if (!value)
        return Problem(overflow ? SerialProblem::NumberTooLarge : SerialProblem::BadNumber, option, text);
    number = *value;
    return {};
}

SerialError ReadField(const QString &text, SerialField &field) {
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 3)
        return Problem(SerialProblem::BadFieldSyntax, SerialOption::Field, text);
    bool overflow = false;
    const std::optional<std::uint64_t> address = ParseSerialNumber(parts[0], overflow);
    // Any address past 32 bits is past every chip; the placement check says so in its own words.
    if (!address && !overflow)
        return Problem(SerialProblem::BadAddress, SerialOption::Field, parts[0]);
    field.address = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(address.value_or(NoLimit), std::numeric_limits<std::uint32_t>::max()));
    const std::optional<SerialEncoding> encoding = EncodingNamed(parts[1].toLower());
    if (!encoding)
        return Problem(SerialProblem::UnknownEncoding, SerialOption::Field, parts[1]);
    field.encoding = *encoding;
    const int limit = SerialWidthLimit(field.encoding);
    // Decimal only: a width is a count of bytes or characters, never written in hex.
    bool digits = !parts[2].isEmpty() && parts[2].size() <= 3;
    for (const QChar c : parts[2])
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const int width = digits ? parts[2].toInt() : 0;
    if (width < 1 || width > limit)
        return Problem(SerialProblem::BadWidth, SerialOption::Field, parts[2], 0,
                       static_cast<std::uint64_t>(limit));
    field.width = width;
    return {};
}

SerialError ReadPrefix(const QString &text, QByteArray &prefix) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x20 || c > 0x7E)
            return Problem(SerialProblem::PrefixNotAscii, SerialOption::Prefix, text,
                           static_cast<std::uint64_t>(i));
    }
    if (text.size() > SerialPrefixLimit)
        return Problem(SerialProblem::PrefixTooLong, SerialOption::Prefix, text,
                       static_cast<std::uint64_t>(text.size()), SerialPrefixLimit);
    prefix = text.toLatin1();
    return {};
}

} // namespace

QString SerialEncodingName(SerialEncoding encoding) {
    switch (encoding) {
    case SerialEncoding::LittleEndian:
        return QStringLiteral("le");
    case SerialEncoding::BigEndian:
        return QStringLiteral("be");
    case SerialEncoding::Bcd:
        return QStringLiteral("bcd");
    case SerialEncoding::Decimal:
        return QStringLiteral("dec");
    case SerialEncoding::Hex:
        return QStringLiteral("hex");
    }
    return QString();
}

int SerialWidthLimit(SerialEncoding encoding) {
    switch (encoding) {
    case SerialEncoding::LittleEndian:
    case SerialEncoding::BigEndian:
        return 8;
    case SerialEncoding::Bcd:
        return 10;
    case SerialEncoding::Decimal:
        return 20;
    case SerialEncoding::Hex:
        return 16;
    }
    return 0;
}

std::uint64_t SerialField::largest() const {
    switch (encoding) {
    case SerialEncoding::LittleEndian:
    case SerialEncoding::BigEndian:
        return AllDigits(256, width);
    case SerialEncoding::Bcd:
        return AllDigits(10, 2 * width);
    case SerialEncoding::Decimal:
        return AllDigits(10, width);
    case SerialEncoding::Hex:
        return AllDigits(16, width);
    }
    return 0;
}

std::optional<std::uint64_t> ParseSerialNumber(const QString &text, bool &overflow) {
    return ParseWholeNumber(text, overflow);
}

SerialPlanParse ParseSerialPlan(const SerialOptionTexts &texts) {
    SerialPlanParse parse;
    SerialPlan &plan = parse.plan;
    if ((parse.error = ReadField(texts.field, plan.field)))
        return parse;
    if ((parse.error = ReadPrefix(texts.prefix, plan.field.prefix)))
        return parse;
    if (texts.start.isEmpty()) {
        parse.error = Problem(SerialProblem::MissingStart, SerialOption::Start, texts.start);
        return parse;
    }
    if ((parse.error = ReadNumber(texts.start, SerialOption::Start, plan.start)))
        return parse;
    if ((parse.error = ReadNumber(texts.step, SerialOption::Step, plan.step)))
        return parse;
    if (plan.step == 0) {
        parse.error = Problem(SerialProblem::ZeroStep, SerialOption::Step, texts.step);
        return parse;
    }
    const std::uint64_t largest = plan.field.largest();
    if (plan.start > largest) {
        parse.error =
            Problem(SerialProblem::DoesNotFit, SerialOption::Start, texts.start, plan.start, largest);
        return parse;
    }
    if (!texts.last.isEmpty()) {
        std::uint64_t last = 0;
        if ((parse.error = ReadNumber(texts.last, SerialOption::Last, last)))
            return parse;
        if (last < plan.start) {
            parse.error =
                Problem(SerialProblem::LastBelowStart, SerialOption::Last, texts.last, last, plan.start);
            return parse;
        }
        // A run that goes on from a numbers file may hand out any number up to the last, not only
        // the start's multiples of the step: the last itself must fit.
        if (last > largest) {
            parse.error = Problem(SerialProblem::DoesNotFit, SerialOption::Last, texts.last, last, largest);
            return parse;
        }
        plan.last = last;
    }
    return parse;
}

SerialPlacement CheckSerialPlacement(const SerialField &field, std::uint32_t imageLength,
                                     std::uint32_t capacity, std::uint32_t pageSize) {
    SerialPlacement placement;
    placement.covered = std::min(imageLength, capacity);
    const std::uint64_t end = std::uint64_t{field.address} + field.length();
    if (pageSize == 0) {
        placement.error = Problem(SerialProblem::BadPageSize, SerialOption::Field, QString());
        return placement;
    }
    if (end > capacity) {
        placement.error = Problem(SerialProblem::FieldOutsideChip, SerialOption::Field,
                                  QString::number(field.address), end, capacity);
        return placement;
    }
    if (end > placement.covered) {
        placement.error = Problem(SerialProblem::FieldPastImage, SerialOption::Field,
                                  QString::number(field.address), end, placement.covered);
        return placement;
    }
    placement.firstPage = field.address / pageSize * pageSize;
    placement.lastPage = static_cast<std::uint32_t>((end - 1) / pageSize * pageSize);
    return placement;
}

SerialPlacement CheckSerialPlacement(const SerialField &field, AddressRange written, std::uint32_t capacity,
                                     std::uint32_t pageSize) {
    SerialPlacement placement = CheckSerialPlacement(field, written.end(), capacity, pageSize);
    placement.covered = written.length;
    const std::uint64_t end = std::uint64_t{field.address} + field.length();
    if (placement.error.problem == SerialProblem::FieldPastImage ||
        (!placement.error && field.address < written.start))
        placement.error = Problem(SerialProblem::FieldNotInRange, SerialOption::Field,
                                  QString::number(field.address), field.address, end);
    return placement;
}

std::optional<QByteArray> EncodeSerial(const SerialField &field, std::uint64_t number) {
    if (field.width < 1 || field.width > SerialWidthLimit(field.encoding) || number > field.largest())
        return std::nullopt;
    QByteArray bytes = field.prefix;
    const auto width = static_cast<qsizetype>(field.width);
    QByteArray value(width, '\0');
    switch (field.encoding) {
    case SerialEncoding::LittleEndian:
        for (qsizetype i = 0; i < width; ++i, number >>= 8)
            value[i] = static_cast<char>(number & 0xFF);
        break;
    case SerialEncoding::BigEndian:
        for (qsizetype i = width - 1; i >= 0; --i, number >>= 8)
            value[i] = static_cast<char>(number & 0xFF);
        break;
    case SerialEncoding::Bcd:
        for (qsizetype i = width - 1; i >= 0; --i) {
            const auto low = static_cast<int>(number % 10);
            number /= 10;
            const auto high = static_cast<int>(number % 10);
            number /= 10;
            value[i] = static_cast<char>(high << 4 | low);
        }
        break;
    case SerialEncoding::Decimal:
    case SerialEncoding::Hex: {
        const std::uint64_t base = field.encoding == SerialEncoding::Decimal ? 10 : 16;
        for (qsizetype i = width - 1; i >= 0; --i, number /= base)
            value[i] = "0123456789ABCDEF"[number % base];
        break;
    }
    }
    return bytes + value;
}

bool PutSerial(std::span<std::uint8_t> image, const SerialField &field, std::uint64_t number) {
    const std::optional<QByteArray> bytes = EncodeSerial(field, number);
    if (!bytes || std::uint64_t{field.address} + static_cast<std::uint64_t>(bytes->size()) > image.size())
        return false;
    std::copy(bytes->cbegin(), bytes->cend(), image.begin() + field.address);
    return true;
}
