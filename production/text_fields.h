#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// The pieces of the tab-separated lines the production files are made of: the numbers file and
// the log.

// The tab-separated fields of a line, as views into it.
QList<QByteArrayView> SplitFields(QByteArrayView line);
// A decimal whole number of 64 bits: digits only, no sign, no spaces.
std::optional<std::uint64_t> ParseDecimal(QByteArrayView text);
// 64 hex digits, as sha256sum prints a digest.
bool IsSha256Text(QByteArrayView text);
// A text as one field: tabs and line breaks become spaces, an empty text "-".
QByteArray FieldText(const QString &text);
// "-" back to an empty text.
QString TextOfField(QByteArrayView field);
// The local time with its offset from UTC and milliseconds: "2025-03-01T10:22:31.250+03:00".
QByteArray TimeText(const QDateTime &time);
// A time as TimeText or the log writes it (without milliseconds); invalid when it is neither.
QDateTime ParseTimeText(QByteArrayView text);
