#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <span>

// The code pages the text column of the data window reads bytes in. Data in these chips is mostly
// ASCII, or Russian text from Windows (1251) or DOS (866) tools. The tables are the program's own:
// Qt's QStringConverter knows neither Cyrillic page without ICU, which Debian's Qt need not have.
enum class CodePage { Windows1251, Ascii, Cp866 };

// The character the byte stands for, or U+FFFD for a byte the page leaves undefined (0x98 in 1251,
// everything from 0x80 in ASCII).
char16_t DecodeByte(std::uint8_t byte, CodePage page);

// The character shown for the byte: '.' for control characters, undefined bytes and characters that
// draw nothing or look like a plain space (no-break space, soft hyphen), so that every byte shows
// as one visible cell.
QChar DisplayChar(std::uint8_t byte, CodePage page);
QString DisplayText(std::span<const std::uint8_t> bytes, CodePage page);

// The byte that stands for the character in the page, nothing when the page has none. For every
// byte the page defines, EncodeChar(DecodeByte(byte)) gives that byte back.
std::optional<std::uint8_t> EncodeChar(QChar character, CodePage page);
// Every character encoded, or nothing when one of them has no byte in the page.
std::optional<QByteArray> EncodeText(QStringView text, CodePage page);
