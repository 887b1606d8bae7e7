/*
 * Translates between single bytes and UTF-16 characters through one 256-entry table per code page,
 * built at compile time. Decoding indexes the table; encoding searches the same table for the
 * character and returns its index, so both directions share one source. For display, a second set
 * of tables is derived from the first on first use, with a dot for each character that would not
 * be visible. That set is indexed by the numeric value of CodePage, which ties it to the order and
 * size of the enum.
 */
#include "code_pages.h"

#include <array>

namespace {

constexpr char16_t Undefined = 0xFFFD;

using PageTable = std::array<char16_t, 256>;

// 0xC0 to 0xFF are А to я in alphabetical order, Ё and ё lying outside.
constexpr PageTable MakeWindows1251() {
    // Entry i belongs to byte 0x80 + i: the first entry of the row marked 98 is index 0x18, byte
    // 0x98, the one hole in this page.
    constexpr char16_t from80[64] = {
        0x0402,    0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
        0x20AC,    0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
        0x0452,    0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
        Undefined, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
        0x00A0,    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
        0x0401,    0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
        0x00B0,    0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
        0x0451,    0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
    };
    PageTable table{};
    for (int i = 0; i < 0x80; ++i)
        table[i] = static_cast<char16_t>(i);
    // Both upper halves have 64 entries, so one loop fills them: i = 0 puts U+0410 at 0xC0, i = 63
    // puts U+044F at 0xFF.
    for (int i = 0; i < 64; ++i) {
        table[0x80 + i] = from80[i];
        table[0xC0 + i] = static_cast<char16_t>(0x0410 + i);
    }
    return table;
}

// 0x80 to 0xAF are А to п and 0xE0 to 0xEF р to я; between them lie the pseudo-graphics DOS
// programs drew their frames with.
constexpr PageTable MakeCp866() {
    constexpr char16_t fromB0[48] = {
        0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, // B0
        0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, // B8
        0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, // C0
        0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, // C8
        0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, // D0
        0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, // D8
    };
    constexpr char16_t fromF0[16] = {
        0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E, // F0
        0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0, // F8
    };
    PageTable table{};
    for (int i = 0; i < 0x80; ++i)
        table[i] = static_cast<char16_t>(i);
    // The letters stop at i = 47, U+043F at 0xAF; the loop below resumes with U+0440 at 0xE0.
    for (int i = 0; i < 48; ++i) {
        table[0x80 + i] = static_cast<char16_t>(0x0410 + i);
        table[0xB0 + i] = fromB0[i];
    }
    for (int i = 0; i < 16; ++i) {
        table[0xE0 + i] = static_cast<char16_t>(0x0440 + i);
        table[0xF0 + i] = fromF0[i];
    }
    return table;
}

constexpr PageTable MakeAscii() {
    PageTable table{};
    for (int i = 0; i < 256; ++i)
        table[i] = i < 0x80 ? static_cast<char16_t>(i) : Undefined;
    return table;
}

constexpr PageTable Windows1251 = MakeWindows1251();
constexpr PageTable Cp866 = MakeCp866();
constexpr PageTable Ascii = MakeAscii();

// Ascii leaves the switch by break, so the final return also serves a value outside the enum.
const PageTable &TableOf(CodePage page) {
    switch (page) {
    case CodePage::Windows1251:
        return Windows1251;
    case CodePage::Cp866:
        return Cp866;
    case CodePage::Ascii:
        break;
    }
    return Ascii;
}

// The plain space is let through first because isSpace() would reject it along with the no-break
// space. U+FFFD needs its own test, since Qt counts it as printable.
bool Shown(char16_t character) {
    if (character == u' ')
        return true;
    const QChar c(character);
    return character != Undefined && c.isPrint() && !c.isSpace();
}

// What each byte shows as, worked out once: the text column asks for it at every paint.
struct DisplayTables {
    DisplayTables() {
        for (const CodePage page : {CodePage::Windows1251, CodePage::Ascii, CodePage::Cp866}) {
            const PageTable &decoded = TableOf(page);
            PageTable &shown = of(page);
            for (int i = 0; i < 256; ++i)
                shown[i] = Shown(decoded[i]) ? decoded[i] : u'.';
        }
    }
    PageTable &of(CodePage page) { return tables[static_cast<int>(page)]; }
    // One table per CodePage value. A new page needs a larger array here and a place in the
    // constructor's loop, or its entries stay zero.
    std::array<PageTable, 3> tables{};
};

const DisplayTables &Display() {
    // Built on the first call; C++ guarantees that a local static is initialised once even when
    // threads race to it.
    static DisplayTables tables;
    return tables;
}

} // namespace

char16_t DecodeByte(std::uint8_t byte, CodePage page) {
    return TableOf(page)[byte];
}

QChar DisplayChar(std::uint8_t byte, CodePage page) {
    return QChar(Display().tables[static_cast<int>(page)][byte]);
}

QString DisplayText(std::span<const std::uint8_t> bytes, CodePage page) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (const std::uint8_t byte : bytes)
        text += DisplayChar(byte, page);
    return text;
}

std::optional<std::uint8_t> EncodeChar(QChar character, CodePage page) {
    const char16_t wanted = character.unicode();
    // Without this test U+FFFD would match the first undefined entry, giving 0x98 in 1251 or 0x80
    // in ASCII.
    if (wanted == Undefined)
        return std::nullopt;
    const PageTable &table = TableOf(page);
    for (int i = 0; i < 256; ++i)
        if (table[i] == wanted)
            return static_cast<std::uint8_t>(i);
    return std::nullopt;
}

std::optional<QByteArray> EncodeText(QStringView text, CodePage page) {
    QByteArray bytes;
    bytes.reserve(text.size());
    // Goes by UTF-16 units: a character outside the basic plane arrives as two surrogates, which
    // no table holds, so the whole text is refused. Empty text gives an empty array, not nullopt.
    for (const QChar character : text) {
        const std::optional<std::uint8_t> byte = EncodeChar(character, page);
        if (!byte)
            return std::nullopt;
        bytes.append(static_cast<char>(*byte));
    }
    return bytes;
}
