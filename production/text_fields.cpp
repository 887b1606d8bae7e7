/*
 * Turns values into the fields of a tab-separated line and back, keeping no state between calls.
 * SplitFields cuts a line into views, so the line's bytes must outlive them. Each field is then
 * read on its own, and unfit text gives nullopt, false or an invalid time.
 */
#include "text_fields.h"

#include <limits>

QList<QByteArrayView> SplitFields(QByteArrayView line) {
    QList<QByteArrayView> fields;
    qsizetype from = 0;
    for (qsizetype tab; (tab = line.indexOf('\t', from)) >= 0; from = tab + 1)
        fields.append(line.sliced(from, tab - from));
    // What follows the last tab counts too: an empty line gives one empty field, and a tab at the
    // end adds an empty one.
    fields.append(line.sliced(from));
    return fields;
}

std::optional<std::uint64_t> ParseDecimal(QByteArrayView text) {
    if (text.isEmpty())
        return std::nullopt;
    std::uint64_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since unsigned arithmetic would wrap silently. For digit 6
        // the limit is 1844674407370955160, so 18446744073709551616 is refused while
        // 18446744073709551615 passes.
        if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::nullopt;
        number = number * 10 + digit;
    }
    return number;
}

bool IsSha256Text(QByteArrayView text) {
    if (text.size() != 64)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

QByteArray FieldText(const QString &text) {
    QByteArray bytes = text.toUtf8();
    for (char &c : bytes)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return bytes.isEmpty() ? QByteArrayLiteral("-") : bytes;
}

QString TextOfField(QByteArrayView field) {
    return field == "-" ? QString() : QString::fromUtf8(field);
}

QByteArray TimeText(const QDateTime &time) {
    // Qt writes no offset for a plain local time, and ParseTimeText would refuse such text.
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs).toLatin1();
}

QDateTime ParseTimeText(QByteArrayView text) {
    // The date fills positions 0 to 9, so its own hyphens, at 4 and 7, don't pass for an offset's
    // sign.
    const QString string = QString::fromLatin1(text);
    // Only a time with its offset or Z says when it was, whatever the reader's time zone.
    if (!string.endsWith(QLatin1Char('Z')) && string.lastIndexOf(QLatin1Char('+')) < 10 &&
        string.lastIndexOf(QLatin1Char('-')) < 10)
        return QDateTime();
    return QDateTime::fromString(string, Qt::ISODateWithMs);
}
