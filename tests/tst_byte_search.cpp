/*
 * Table-driven tests for a byte search that can wrap round, and for the conversions between bytes
 * and hexadecimal text. Each table row becomes one run of the matching slot, which views the row's
 * arrays as spans, calls the function and compares the outcome with the row. A search hit carries
 * an address and whether the search had to wrap; a miss is an empty optional, which the table
 * writes as -1. A round trip also checks the two conversions against each other.
 */
#include "image/byte_search.h"

#include <QTest>

Q_DECLARE_METATYPE(SearchDirection)

class tst_ByteSearch : public QObject {
    Q_OBJECT
private slots:
    // Qt Test takes a slot ending in _data as the table of the slot with the same name, so the two
    // have to be renamed together.
    void find_data();
    void find();
    void parseHexBytes_data();
    void parseHexBytes();
    void hexBytesText_data();
    void hexBytesText();
};

namespace {
// The span only views the array's memory, so the array must outlive it.
std::span<const std::uint8_t> bytesOf(const QByteArray &data) {
    return {reinterpret_cast<const std::uint8_t *>(data.constData()), static_cast<std::size_t>(data.size())};
}
} // namespace

void tst_ByteSearch::find_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<int>("from");
    QTest::addColumn<SearchDirection>("direction");
    QTest::addColumn<int>("found"); // -1: nothing
    QTest::addColumn<bool>("wrapped");

    //                    0123456789abcdef
    const QByteArray text("abcXYabcXYabc---");
    const auto forward = SearchDirection::Forward;
    const auto backward = SearchDirection::Backward;
    // XY stands at 3 and at 8. Forward, the start address itself counts: from 3 finds 3, from 4
    // finds 8, and from 9 comes round to 3 with wrapped set.
    QTest::newRow("forward from 0") << text << QByteArray("XY") << 0 << forward << 3 << false;
    QTest::newRow("forward from the occurrence itself")
        << text << QByteArray("XY") << 3 << forward << 3 << false;
    QTest::newRow("forward past one") << text << QByteArray("XY") << 4 << forward << 8 << false;
    QTest::newRow("forward wraps") << text << QByteArray("XY") << 9 << forward << 3 << true;
    QTest::newRow("forward from the end wraps") << text << QByteArray("XY") << 16 << forward << 3 << true;
    QTest::newRow("forward from past the end") << text << QByteArray("XY") << 1000 << forward << 3 << true;
    QTest::newRow("forward: last bytes") << text << QByteArray("c---") << 0 << forward << 12 << false;
    // Backward, a match must begin below the start address: from 8 the XY at 8 is passed over for
    // the one at 3, while from 9 it is found.
    QTest::newRow("backward: strictly before") << text << QByteArray("XY") << 8 << backward << 3 << false;
    QTest::newRow("backward from just past one") << text << QByteArray("XY") << 9 << backward << 8 << false;
    QTest::newRow("backward wraps to the last") << text << QByteArray("XY") << 3 << backward << 8 << true;
    QTest::newRow("backward from 0 wraps") << text << QByteArray("abc") << 0 << backward << 10 << true;
    QTest::newRow("backward from the end") << text << QByteArray("abc") << 16 << backward << 10 << false;
    // Only the first byte of the match has to lie below the start: bcXY begins at 1 and ends at 4,
    // beyond the start at 2.
    QTest::newRow("backward: an occurrence running past from")
        << text << QByteArray("bcXY") << 2 << backward << 1 << false;
    QTest::newRow("the whole range") << text << text << 5 << forward << 0 << true;
    // The text ends in dashes and begins with ab, but a match may not run over the end into the
    // beginning.
    QTest::newRow("no wrap within a match") << text << QByteArray("--ab") << 0 << forward << -1 << false;
    QTest::newRow("absent") << text << QByteArray("XYZ") << 0 << forward << -1 << false;
    QTest::newRow("absent backward") << text << QByteArray("XYZ") << 16 << backward << -1 << false;
    QTest::newRow("longer than the bytes")
        << QByteArray("ab") << QByteArray("abc") << 0 << forward << -1 << false;
    QTest::newRow("empty pattern") << text << QByteArray() << 0 << forward << -1 << false;
    QTest::newRow("no bytes") << QByteArray() << QByteArray("a") << 0 << forward << -1 << false;
    QTest::newRow("overlapping, forward")
        << QByteArray("AAAA") << QByteArray("AAA") << 1 << forward << 1 << false;
    QTest::newRow("overlapping, backward")
        << QByteArray("AAAA") << QByteArray("AAA") << 1 << backward << 0 << false;
    // The pair 12 34 sits at 0x0100 and at 0xFFFE, the last address where two bytes still fit in
    // 64 KiB, so an end bound that is one short shows up here.
    QByteArray erased(65536, '\xFF');
    erased[0xFFFE] = 0x12;
    erased[0xFFFF] = 0x34;
    erased[0x0100] = 0x12;
    erased[0x0101] = 0x34;
    QTest::newRow("64 KiB: last two bytes")
        << erased << QByteArray("\x12\x34") << 0x0102 << forward << 0xFFFE << false;
    QTest::newRow("64 KiB: wrapped to the start")
        << erased << QByteArray("\x12\x34") << 0xFFFF << forward << 0x0100 << true;
    QTest::newRow("64 KiB: backward wraps to the end")
        << erased << QByteArray("\x12\x34") << 0x0100 << backward << 0xFFFE << true;
}

void tst_ByteSearch::find() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, pattern);
    QFETCH(int, from);
    QFETCH(SearchDirection, direction);
    QFETCH(int, found);
    QFETCH(bool, wrapped);
    const std::optional<SearchHit> hit =
        FindBytes(bytesOf(bytes), bytesOf(pattern), static_cast<std::size_t>(from), direction);
    // A miss has no wrapped flag to compare, and returning here keeps the empty optional from
    // being dereferenced.
    if (found < 0) {
        QVERIFY(!hit);
        return;
    }
    QVERIFY(hit);
    QCOMPARE(hit->address, std::size_t(found));
    QCOMPARE(hit->wrapped, wrapped);
}

void tst_ByteSearch::parseHexBytes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("packed") << "DEADBEEF" << true << QByteArray::fromHex("deadbeef");
    QTest::newRow("spaced, lower case") << "de ad be ef" << true << QByteArray::fromHex("deadbeef");
    QTest::newRow("commas and tabs") << "DE,AD\tBE, EF" << true << QByteArray::fromHex("deadbeef");
    QTest::newRow("0x in front") << "0x1234" << true << QByteArray::fromHex("1234");
    QTest::newRow("around spaces") << "  00 ff  " << true << QByteArray::fromHex("00ff");
    // Digits must come in unbroken pairs: a lone digit, three digits and "1 23" are all refused,
    // though separators between whole bytes are fine.
    QTest::newRow("one byte") << "7" << false << QByteArray();
    QTest::newRow("odd digit") << "123" << false << QByteArray();
    QTest::newRow("a space inside a byte") << "1 23" << false << QByteArray();
    QTest::newRow("not hex") << "12G4" << false << QByteArray();
    QTest::newRow("Cyrillic letters") << "АВ" << false << QByteArray();
    QTest::newRow("empty") << "" << false << QByteArray();
    QTest::newRow("separators only") << " , " << false << QByteArray();
}

void tst_ByteSearch::parseHexBytes() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QByteArray, bytes);
    const std::optional<QByteArray> parsed = ParseHexBytes(text);
    // QCOMPARE leaves the test on a mismatch, so the dereference below is reached only when there
    // is a value.
    QCOMPARE(parsed.has_value(), valid);
    if (valid)
        QCOMPARE(*parsed, bytes);
}

void tst_ByteSearch::hexBytesText_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << QByteArray() << "";
    QTest::newRow("one") << QByteArray::fromHex("0a") << "0A";
    QTest::newRow("several") << QByteArray::fromHex("00deadbeefff") << "00 DE AD BE EF FF";
}

void tst_ByteSearch::hexBytesText() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(HexBytesText(bytesOf(bytes)), text);
    // Text without any digits does not parse, as the separators-only row above pins, so only
    // arrays with content can make the round trip.
    if (!bytes.isEmpty())
        QCOMPARE(ParseHexBytes(HexBytesText(bytesOf(bytes))), std::optional<QByteArray>(bytes));
}

QTEST_APPLESS_MAIN(tst_ByteSearch)
#include "tst_byte_search.moc"
