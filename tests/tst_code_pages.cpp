/*
 * Checks conversion between bytes and characters for three code pages, in both directions.
 * Decoding is compared with tables produced by Python, so the expected values do not come from the
 * code under test. Hand-picked rows then cover what is displayed and which texts can be encoded,
 * and a round trip through the 256 byte values ties decoding, display and encoding together. The
 * tests share no mutable state: a slot fetches its row, calls the conversion functions with the
 * row's page and compares.
 */
#include "image/code_pages.h"

#include <QTest>

#include <array>

// QTest stores the cells of its data tables by meta type, so CodePage has to be known as one for
// addColumn and QFETCH to carry it.
Q_DECLARE_METATYPE(CodePage)

// The upper halves of the two Cyrillic pages as Python's codecs decode them,
//   python3 -c 'print(" ".join("%04X" % ord(c) for c in bytes(range(0x80, 0x100)).decode("cp1251",
//   "replace")))'
// and the same for "cp866"; U+FFFD marks the byte 1251 leaves undefined.
class tst_CodePages : public QObject {
    Q_OBJECT
private slots:
    // QTest calls the slot ending in _data first, then runs the slot of the same name once for
    // each row added. The two names must keep matching, or the test runs without its rows.
    void upperHalf_data();
    void upperHalf();
    void lowerHalfIsAscii_data();
    void lowerHalfIsAscii();
    void display_data();
    void display();
    void everyDefinedByteEncodesBack_data();
    void everyDefinedByteEncodesBack();
    void encodeText_data();
    void encodeText();
};

namespace {

// Entry i belongs to byte 0x80 + i. The one 0xFFFD stands at index 24, which is byte 0x98, and is
// why the round trip counts 255 defined bytes for this page.
constexpr std::array<char16_t, 128> Python1251 = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// Indexed like the table above but without any 0xFFFD, so all 128 upper bytes have a character.
// The small letters are split by the box-drawing characters: index 32 (byte 0xA0) starts а to п,
// and р follows only at index 96 (byte 0xE0).
constexpr std::array<char16_t, 128> Python866 = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C,
    0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429,
    0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436,
    0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407,
    0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

// QChar is one 16-bit code unit, so the array can be read as QChars. The length is passed because
// the array has no terminating zero, and QString makes its own copy of the characters.
QString upperHalfOf(const std::array<char16_t, 128> &codes) {
    return QString(reinterpret_cast<const QChar *>(codes.data()), qsizetype(codes.size()));
}

void addPages() {
    QTest::addColumn<CodePage>("page");
    QTest::newRow("Windows-1251") << CodePage::Windows1251;
    QTest::newRow("ASCII") << CodePage::Ascii;
    QTest::newRow("CP866") << CodePage::Cp866;
}

} // namespace

void tst_CodePages::upperHalf_data() {
    QTest::addColumn<CodePage>("page");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Windows-1251") << CodePage::Windows1251 << upperHalfOf(Python1251);
    QTest::newRow("CP866") << CodePage::Cp866 << upperHalfOf(Python866);
    // ASCII defines nothing above 0x7F, so each of the 128 upper bytes must decode to the
    // replacement character.
    QTest::newRow("ASCII") << CodePage::Ascii << QString(128, QChar(0xFFFD));
}

void tst_CodePages::upperHalf() {
    QFETCH(CodePage, page);
    QFETCH(QString, expected);
    QString decoded;
    // The counter is an int because a std::uint8_t would wrap from 0xFF to 0 and the loop would
    // never end.
    for (int byte = 0x80; byte <= 0xFF; ++byte)
        decoded += QChar(DecodeByte(static_cast<std::uint8_t>(byte), page));
    QCOMPARE(decoded, expected);
}

void tst_CodePages::lowerHalfIsAscii_data() {
    addPages();
}

void tst_CodePages::lowerHalfIsAscii() {
    QFETCH(CodePage, page);
    // Control bytes are included: 0x0A must decode to U+000A, since the dot that stands for it
    // belongs to the display functions. Both sides are int so that QCOMPARE gets one type and
    // prints numbers.
    for (int byte = 0; byte < 0x80; ++byte)
        QCOMPARE(int(DecodeByte(static_cast<std::uint8_t>(byte), page)), byte);
}

void tst_CodePages::display_data() {
    QTest::addColumn<CodePage>("page");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    // The length is given because the first byte is zero; measured as a C string, the literal
    // would be empty.
    const QByteArray controls("\x00\x09\x0A\x1F\x7F", 5);
    QTest::newRow("1251: controls") << CodePage::Windows1251 << controls << ".....";
    QTest::newRow("ASCII: controls") << CodePage::Ascii << controls << ".....";
    QTest::newRow("866: controls") << CodePage::Cp866 << controls << ".....";
    QTest::newRow("1251: printable ASCII") << CodePage::Windows1251 << QByteArray(" A~.z") << " A~.z";
    QTest::newRow("ASCII: printable ASCII") << CodePage::Ascii << QByteArray(" A~.z") << " A~.z";
    QTest::newRow("1251: Привет") << CodePage::Windows1251 << QByteArray::fromHex("cff0e8e2e5f2") << "Привет";
    QTest::newRow("866: Привет") << CodePage::Cp866 << QByteArray::fromHex("8fe0a8a2a5e2") << "Привет";
    // The bytes of the 1251 row above, read as ASCII: six undefined bytes give six dots, so the
    // text keeps one character per byte.
    QTest::newRow("ASCII: Привет in 1251")
        << CodePage::Ascii << QByteArray::fromHex("cff0e8e2e5f2") << "......";
    QTest::newRow("1251: Ёё №") << CodePage::Windows1251 << QByteArray::fromHex("a8b820b9") << "Ёё №";
    QTest::newRow("866: Ёё №") << CodePage::Cp866 << QByteArray::fromHex("f0f120fc") << "Ёё №";
    // Undefined, no-break space and soft hyphen: nothing to see, so a dot like a control.
    QTest::newRow("1251: 98 A0 AD") << CodePage::Windows1251 << QByteArray::fromHex("98a0ad") << "...";
    QTest::newRow("1251: FF is я") << CodePage::Windows1251 << QByteArray::fromHex("ff") << "я";
    QTest::newRow("866: FF is a no-break space") << CodePage::Cp866 << QByteArray::fromHex("ff") << ".";
    QTest::newRow("866: frames") << CodePage::Cp866 << QByteArray::fromHex("c9cdbbb0db") << "╔═╗░█";
    QTest::newRow("ASCII: FF") << CodePage::Ascii << QByteArray::fromHex("ff") << ".";
}

void tst_CodePages::display() {
    QFETCH(CodePage, page);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    // The span borrows the memory of bytes, which therefore has to stay alive and unchanged while
    // it is in use.
    const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                             static_cast<std::size_t>(bytes.size()));
    QCOMPARE(DisplayText(span, page), shown);
    // DisplayChar must agree with DisplayText position by position. Indexing shown with i relies
    // on the row giving one character for each byte.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        QCOMPARE(DisplayChar(static_cast<std::uint8_t>(bytes[i]), page), shown[i]);
}

// What the text column shows, typed back, is the byte it shows; and decoding, then encoding,
// gives back every byte the page defines.
void tst_CodePages::everyDefinedByteEncodesBack_data() {
    addPages();
}

void tst_CodePages::everyDefinedByteEncodesBack() {
    QFETCH(CodePage, page);
    int defined = 0;
    for (int value = 0; value < 256; ++value) {
        const auto byte = static_cast<std::uint8_t>(value);
        const char16_t character = DecodeByte(byte, page);
        // An undefined byte has no character to encode, so it is left out of the count as well.
        if (character == 0xFFFD)
            continue;
        ++defined;
        // The expected byte is wrapped in an optional, so a failed encoding differs from byte 0
        // instead of being mistaken for it.
        QCOMPARE(EncodeChar(QChar(character), page), std::optional<std::uint8_t>(byte));
        const QChar shown = DisplayChar(byte, page);
        // A dot is ambiguous, as it also stands for bytes with nothing to draw. For 0x0A, encoding
        // the dot would give 0x2E, so this step is skipped; the real dot at 0x2E is covered by the
        // comparison above.
        if (shown != u'.')
            QCOMPARE(EncodeChar(shown, page), std::optional<std::uint8_t>(byte));
    }
    // Guards against a loop that passes by skipping too much: ASCII defines 128 bytes, 1251 all
    // but 0x98, and 866 the full 256.
    QCOMPARE(defined, page == CodePage::Ascii ? 128 : page == CodePage::Windows1251 ? 255 : 256);
}

void tst_CodePages::encodeText_data() {
    QTest::addColumn<CodePage>("page");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("encodes");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("1251: Привет, мир")
        << CodePage::Windows1251 << "Привет, мир" << true << QByteArray::fromHex("cff0e8e2e5f22c20ece8f0");
    QTest::newRow("866: Привет, мир")
        << CodePage::Cp866 << "Привет, мир" << true << QByteArray::fromHex("8fe0a8a2a5e22c20aca8e0");
    QTest::newRow("ASCII: Привет") << CodePage::Ascii << "Привет" << false << QByteArray();
    QTest::newRow("ASCII: EEPROM 24C64")
        << CodePage::Ascii << "EEPROM 24C64" << true << QByteArray("EEPROM 24C64");
    QTest::newRow("1251: the euro sign") << CodePage::Windows1251 << "€" << true << QByteArray::fromHex("88");
    // The digit could be encoded, but one character without a byte makes the whole text fail;
    // there is no partial result.
    QTest::newRow("866: no euro sign") << CodePage::Cp866 << "€5" << false << QByteArray();
    QTest::newRow("866: a frame") << CodePage::Cp866 << "╚═╝" << true << QByteArray::fromHex("c8cdbc");
    QTest::newRow("1251: no frames") << CodePage::Windows1251 << "╚" << false << QByteArray();
    // Decoding 0x98 gives U+FFFD, yet U+FFFD must not encode to 0x98, or an undefined byte would
    // look like a real character.
    QTest::newRow("1251: the replacement character")
        << CodePage::Windows1251 << QString(QChar(0xFFFD)) << false << QByteArray();
    // Empty text is a success with no bytes, which has to stay distinct from the failure that also
    // comes with no bytes.
    QTest::newRow("empty") << CodePage::Windows1251 << "" << true << QByteArray();
}

void tst_CodePages::encodeText() {
    QFETCH(CodePage, page);
    QFETCH(QString, text);
    QFETCH(bool, encodes);
    QFETCH(QByteArray, bytes);
    const std::optional<QByteArray> encoded = EncodeText(text, page);
    // Compared first, because QCOMPARE leaves the test on a mismatch and the result may be
    // dereferenced below only if it holds a value.
    QCOMPARE(encoded.has_value(), encodes);
    if (encodes)
        QCOMPARE(*encoded, bytes);
}

// No application object is created, since the tests work on plain values without events or
// widgets. The moc file has to be included here because the Q_OBJECT class is defined in this
// source file.
QTEST_APPLESS_MAIN(tst_CodePages)
#include "tst_code_pages.moc"
