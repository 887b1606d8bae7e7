/*
 * Checks S-record loading and writing against text that doesn't depend on the code under test.
 * Record, S1 and Lines build input by hand, LoadText runs it over an erased image, and the tests
 * compare result code, line, the whole image and the length. In the other direction, images go
 * through WriteSrecFile and are compared with golden text, loaded back, or handed to srec_cat and
 * srec_cmp. Each slot ending in _data fills the table whose rows the slot of the same name
 * fetches, and the slots share no state.
 */
#include "image/intel_hex.h"
#include "image/memory_image.h"
#include "image/srec.h"
#include "image_test_support.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace image_test;

// Lets SrecResult be kept in a QVariant, as a test table column is. It has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(SrecResult)

namespace {

// One record as the format defines it, built here apart from the writer under test: 'S', the type,
// the count of the bytes that follow, the address high byte first, the data, and the ones' complement
// of the sum of them all.
QByteArray Record(char type, std::uint64_t address, int addressBytes, const QByteArray &data = {}) {
    // Record('1', 0, 2, 01 02 03) gives the count 2 + 3 + 1 = 06, so the bytes are 06 00 00 01 02
    // 03, their sum is 0C, its complement F3, and the line S1060000010203F3.
    QByteArray bytes;
    // The count is one byte and isn't checked: address, data and checksum together must not exceed
    // 255, or it wraps.
    bytes.append(static_cast<char>(addressBytes + data.size() + 1));
    // Address bits above addressBytes are dropped without notice, so the caller picks a width that
    // holds the address.
    for (int i = addressBytes - 1; i >= 0; --i)
        bytes.append(static_cast<char>(address >> (8 * i)));
    bytes.append(data);
    std::uint8_t sum = 0;
    // The checksum is appended only after this loop, so it covers the count and the address as
    // well as the data, but not itself.
    for (const char b : bytes)
        sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(b));
    bytes.append(static_cast<char>(~sum));
    return "S" + QByteArray(1, type) + bytes.toHex().toUpper();
}

// Two address bytes reach up to FFFF. Data at higher addresses needs Record with type 2 or 3.
QByteArray S1(std::uint32_t address, const QByteArray &data) {
    return Record('1', address, 2, data);
}

// Every line gets an end, the last one too. Texts whose last line must stay open are put together
// by hand instead.
QByteArray Lines(const QList<QByteArray> &lines, const QByteArray &end = "\r\n") {
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line + end;
    return text;
}

// An end record with start address 0: the bytes 03 00 00 add up to 03, whose complement is FC.
const QByteArray S9 = "S9030000FC";

// What one load leaves behind. It starts with an erased image and length 0, so whatever differs
// afterwards came from the records.
struct Loaded {
    std::unique_ptr<ImageBytes> image = std::make_unique<ImageBytes>(ErasedImage());
    std::uint32_t length = 0;
    SrecLoadResult result;
};

// The loader fills image and length through references. After a refusal they still hold the
// records taken before it, and the tables check that too.
Loaded LoadText(const QByteArray &text) {
    Loaded loaded;
    loaded.result = LoadSrec(text, *loaded.image, loaded.length);
    return loaded;
}

// A failure is only logged here, since QVERIFY can't be used in a function that returns a value.
// The caller's comparison of the text then has to catch it.
QByteArray WriteToBuffer(const ImageBytes &image, std::uint32_t first, std::uint32_t count) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!WriteSrecFile(buffer, image, first, count))
        qWarning("the writer reported a failure on a memory buffer");
    return buffer.data();
}

// The copy has no bounds of its own: ErasedWith must give exactly as many bytes as the image has,
// because the array isn't initialised before it.
ImageBytes ImageHolding(std::initializer_list<Segment> segments) {
    const QByteArray whole = ErasedWith(segments);
    ImageBytes image;
    std::copy(whole.begin(), whole.end(), image.begin());
    return image;
}

} // namespace

// QtTest finds the private slots by name through the meta-object and runs the _data slot ahead of
// its partner, so a renamed test needs its table renamed with it.
class tst_Srec : public QObject {
    Q_OBJECT
private slots:
    void loads_data();
    void loads();
    void splitAnywhereGivesTheSame_data();
    void splitAnywhereGivesTheSame();
    void refusedRecordStoresNothing();
    void writerGoldenFiles_data();
    void writerGoldenFiles();
    void writerGoesOnAfterAFailedWrite();
    void roundTrips_data();
    void roundTrips();
    void srecCatReadsOurFile_data();
    void srecCatReadsOurFile();
    void weReadSrecCatFile_data();
    void weReadSrecCatFile();
};

// Lines are counted from 1. A load that succeeds reports the line it ended on, and one that misses
// its end reports the line after the last. The length is one past the highest address stored, not
// the number of bytes: three bytes at 16 give 19.
void tst_Srec::loads_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<SrecResult>("code");
    QTest::addColumn<int>("line");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<int>("length");

    const QByteArray abc = QByteArray::fromHex("010203");
    const QByteArray sixteen = Pattern(16, 7);
    const auto ok = SrecResult::EndRecord;

    // Golden lines, as srec_cat and objcopy write them.
    QTest::newRow("srec_cat: header, S1, S5, S9")
        << QByteArray("S0220000687474703A2F2F737265636F72642E736F75726365666F7267652E6E65742F1D\n"
                      "S1060000010203F3\nS5030001FB\nS9030000FC\n")
        << ok << 4 << ErasedWith({{0, abc}}) << 3;
    // A count record can end the text by itself, but only as the last record; "5: data after the
    // count" below is its counterpart.
    QTest::newRow("srec_cat without a start address: ends with its count")
        << QByteArray("S1060000010203F3\nS5030001FB\n") << ok << 2 << ErasedWith({{0, abc}}) << 3;
    QTest::newRow("objcopy: header, S1, S9")
        << QByteArray("S00D000074687265652E73726563FF\nS1060000010203F3\nS9030000FC\n") << ok << 3
        << ErasedWith({{0, abc}}) << 3;
    QTest::newRow("S2 and S8") << QByteArray("S207000000010203F2\r\nS804000000FB\r\n") << ok << 2
                               << ErasedWith({{0, abc}}) << 3;
    QTest::newRow("S3 and S7") << Lines({Record('3', 0x1230, 4, abc), Record('7', 0, 4)}) << ok << 2
                               << ErasedWith({{0x1230, abc}}) << 0x1233;
    // S6 carries its count in three address bytes where S5 has two. Two data records match the 2,
    // and the gap from 3 to 15 stays erased.
    QTest::newRow("S6 count") << Lines({S1(0, abc), S1(16, abc), Record('6', 2, 3), S9}) << ok << 4
                              << ErasedWith({{0, abc}, {16, abc}}) << 19;
    QTest::newRow("start address in S9 ignored") << Lines({S1(0, abc), Record('9', 0x1234, 2)}) << ok << 2
                                                 << ErasedWith({{0, abc}}) << 3;
    // Only the digits may be lower case. toLower also changes the leading S, which is put back,
    // because a small s is refused as MissingS.
    QTest::newRow("lower-case digits") << Lines({S1(0x10, sixteen).toLower().replace("s1", "S1"), S9}) << ok
                                       << 2 << ErasedWith({{0x10, sixteen}}) << 0x20;
    QTest::newRow("LF alone") << Lines({S1(0, abc), S9}, "\n") << ok << 2 << ErasedWith({{0, abc}}) << 3;
    QTest::newRow("CR alone") << Lines({S1(0, abc), S9}, "\r") << ok << 2 << ErasedWith({{0, abc}}) << 3;
    QTest::newRow("no line end after the end record")
        << QByteArray(S1(0, abc) + "\r\n" + S9) << ok << 2 << ErasedWith({{0, abc}}) << 3;
    QTest::newRow("blanks at the end of a line") << QByteArray(S1(0, abc) + " \t \r\n" + S9 + "  \r\n") << ok
                                                 << 2 << ErasedWith({{0, abc}}) << 3;
    QTest::newRow("empty and blank lines count")
        << QByteArray("\r\n  \r\n" + S1(0, abc) + "\r\n\r\n" + S9 + "\r\n") << ok << 5
        << ErasedWith({{0, abc}}) << 3;
    // The highest end address decides the length, not that of the last record: 0x8000 + 16 =
    // 0x8010.
    QTest::newRow("records out of order")
        << Lines({S1(0x8000, sixteen), S1(0x0100, abc), S1(0x0000, abc), S9}) << ok << 4
        << ErasedWith({{0, abc}, {0x100, abc}, {0x8000, sixteen}}) << 0x8010;
    // Bytes 4 to 11 come twice with equal values, which is accepted. Only a differing value is a
    // contradiction.
    QTest::newRow("the same bytes twice") << Lines({S1(0, sixteen), S1(4, sixteen.mid(4, 8)), S9}) << ok << 3
                                          << ErasedWith({{0, sixteen}}) << 16;
    QTest::newRow("the last byte of the image") << Lines({S1(0xFFFF, "\x5A"), S9}) << ok << 2
                                                << ErasedWith({{0xFFFF, "\x5A"}}) << 0x10000;
    // With no data there is nothing to store, so the address isn't held against the image. The
    // record still counts: S5 says 2.
    QTest::newRow("a record without data far above the image")
        << Lines({Record('3', 0x20000000, 4), S1(0, abc), Record('5', 2, 2), S9}) << ok << 4
        << ErasedWith({{0, abc}}) << 3;
    // 2 address bytes + 252 data bytes + 1 checksum = 255, the most a one-byte count can state.
    QTest::newRow("the longest record, 252 bytes") << Lines({S1(0x100, Pattern(252, 4)), S9}) << ok << 2
                                                   << ErasedWith({{0x100, Pattern(252, 4)}}) << 0x100 + 252;
    QTest::newRow("lines after the end record are not read")
        << QByteArray(Lines({S1(0, abc), S9}) + "garbage\r\n" + S1(0, sixteen)) << ok << 2
        << ErasedWith({{0, abc}}) << 3;

    // Refusals: the line, and the records before it in the image.
    QTest::newRow("1: a line that begins with a blank") << Lines({S1(0, abc), " " + S1(16, abc), S9})
                                                        << SrecResult::MissingS << 2 << ErasedWith({{0, abc}}) << 3;
    // The number that begins a row's name groups the refusals by expected code: 1 is MissingS, up
    // to 9 for WrongRecordCount.
    QTest::newRow("1: Intel HEX") << QByteArray(":03000000010203F7\r\n:00000001FF\r\n") << SrecResult::MissingS
                                  << 1 << ErasedWith() << 0;
    QTest::newRow("1: lower-case s") << Lines({S1(0, abc).replace('S', 's'), S9}) << SrecResult::MissingS << 1
                                     << ErasedWith() << 0;
    // Position 6 is a digit of the address. The checksum can't be right either, so this also fixes
    // that the bad digit is what gets reported.
    QTest::newRow("2: a letter past F") << Lines({S1(0, abc), S1(16, abc).replace(6, 1, "G"), S9})
                                        << SrecResult::BadDigit << 2 << ErasedWith({{0, abc}}) << 3;
    // The extra blank also makes the number of digits odd, yet BadDigit is expected: the digits
    // are judged before the length. Blanks are dropped only at the end of a line.
    QTest::newRow("2: a blank inside the line") << Lines({S1(0, abc).insert(8, ' '), S9}) << SrecResult::BadDigit
                                                << 1 << ErasedWith() << 0;
    // The checksum of this record is its characters 14 and 15, after S1, two count digits, four
    // address digits and six data digits.
    QTest::newRow("3: wrong checksum on line 3")
        << Lines({S1(0, abc), S1(16, abc), S1(32, abc).replace(14, 2, "00"), S9}) << SrecResult::BadChecksum << 3
        << ErasedWith({{0, abc}, {16, abc}}) << 19;
    QTest::newRow("4: S4") << Lines({Record('4', 0, 2, abc), S9}) << SrecResult::UnsupportedType << 1
                           << ErasedWith() << 0;
    QTest::newRow("4: no digit after S") << Lines({"SX030000FC", S9}) << SrecResult::UnsupportedType << 1
                                         << ErasedWith() << 0;
    QTest::newRow("4: S alone") << Lines({"S", S9}) << SrecResult::UnsupportedType << 1 << ErasedWith() << 0;
    QTest::newRow("5: empty input") << QByteArray() << SrecResult::MissingEndRecord << 1 << ErasedWith() << 0;
    QTest::newRow("5: cut after a data record") << Lines({S1(0, abc), S1(16, abc)})
                                                << SrecResult::MissingEndRecord << 3
                                                << ErasedWith({{0, abc}, {16, abc}}) << 19;
    QTest::newRow("5: data after the count") << Lines({S1(0, abc), Record('5', 1, 2), S1(16, abc)})
                                             << SrecResult::MissingEndRecord << 4
                                             << ErasedWith({{0, abc}, {16, abc}}) << 19;
    // Changing the count spoils the checksum as well. The row fixes that the length is checked
    // first.
    QTest::newRow("6: count one too many") << Lines({S1(0, abc).replace(2, 2, "07"), S9}) << SrecResult::BadLength
                                           << 1 << ErasedWith() << 0;
    QTest::newRow("6: count one too few") << Lines({S1(0, abc).replace(2, 2, "05"), S9}) << SrecResult::BadLength
                                          << 1 << ErasedWith() << 0;
    QTest::newRow("6: an odd number of digits") << Lines({S1(0, abc) + "0", S9}) << SrecResult::BadLength << 1
                                                << ErasedWith() << 0;
    // The count of 2 matches the two bytes that follow, but S1 needs at least 3: two for the
    // address and one for the checksum.
    QTest::newRow("6: no room for the address") << Lines({"S1020000", S9}) << SrecResult::BadLength << 1
                                                << ErasedWith() << 0;
    QTest::newRow("6: S9 with data") << Lines({S1(0, abc), Record('9', 0, 2, abc)}) << SrecResult::BadLength << 2
                                     << ErasedWith({{0, abc}}) << 3;
    QTest::newRow("6: S5 with data") << Lines({S1(0, abc), Record('5', 1, 2, abc), S9}) << SrecResult::BadLength
                                     << 2 << ErasedWith({{0, abc}}) << 3;
    // The longest valid line has 514 characters: S, the type, two count digits and 255 bytes of
    // two digits each. This one has 602.
    QTest::newRow("6: a line longer than any record") << Lines({"S1" + QByteArray(600, '0'), S9})
                                                      << SrecResult::BadLength << 1 << ErasedWith() << 0;
    // 0xFFF8 + 16 = 0x10008. The first eight bytes would fit, but the record is refused whole and
    // the image stays erased.
    QTest::newRow("7: S1 running past FFFF") << Lines({S1(0xFFF8, sixteen), S9}) << SrecResult::PastImage << 1
                                             << ErasedWith() << 0;
    QTest::newRow("7: S2 at 64 KiB") << Lines({Record('2', 0x10000, 3, abc), Record('8', 0, 3)})
                                     << SrecResult::PastImage << 1 << ErasedWith() << 0;
    // 0xFFFFFFFF + 3 wraps to 2 in 32 bits, so a range check that adds without care would take
    // this record as lying inside the image.
    QTest::newRow("7: S3 at the top of 4 GiB") << Lines({Record('3', 0xFFFFFFFF, 4, abc), Record('7', 0, 4)})
                                               << SrecResult::PastImage << 1 << ErasedWith() << 0;
    // Byte 15 differs in its lowest bit. The three new bytes behind it aren't stored either, so
    // the length stays 16.
    QTest::newRow("8: one byte given two values")
        << Lines({S1(0, sixteen), S1(15, QByteArray(1, static_cast<char>(sixteen.at(15) ^ 1)) + abc), S9})
        << SrecResult::Contradiction << 2 << ErasedWith({{0, sixteen}}) << 16;
    QTest::newRow("9: count one short") << Lines({S1(0, abc), S1(16, abc), Record('5', 1, 2), S9})
                                        << SrecResult::WrongRecordCount << 3
                                        << ErasedWith({{0, abc}, {16, abc}}) << 19;
    QTest::newRow("9: count in S6 one over") << Lines({S1(0, abc), Record('6', 2, 3), S9})
                                             << SrecResult::WrongRecordCount << 2 << ErasedWith({{0, abc}}) << 3;
}

// The code and line are compared ahead of the image, so a failing row first shows which refusal
// came, or where.
void tst_Srec::loads() {
    QFETCH(QByteArray, text);
    QFETCH(SrecResult, code);
    QFETCH(int, line);
    QFETCH(QByteArray, image);
    QFETCH(int, length);
    const Loaded loaded = LoadText(text);
    QCOMPARE(loaded.result.code, code);
    QCOMPARE(loaded.result.line, line);
    COMPARE_IMAGE(*loaded.image, image);
    QCOMPARE(loaded.length, std::uint32_t(length));
}

// Each text ends in a state that the loader must carry from one chunk to the next or settle in
// Finish: a CR whose LF comes later, a count line without a line end, and a faulty end record (one
// digit too many) without one.
void tst_Srec::splitAnywhereGivesTheSame_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("CR LF cut in two, no end record")
        << QByteArray(S1(0, Pattern(16, 1)) + "\r\n" + S1(16, Pattern(16, 2)) + "\r\n");
    QTest::newRow("blanks and a count at the end")
        << QByteArray(S1(0, Pattern(3, 1)) + "  \r\n\r\n" + Record('5', 1, 2) + " ");
    QTest::newRow("an error on the last line") << QByteArray(S1(0, Pattern(3, 1)) + "\n" + S9 + "0");
}

void tst_Srec::splitAnywhereGivesTheSame() {
    QFETCH(QByteArray, text);
    const Loaded whole = LoadText(text);
    // Runs from 0 to the full size inclusive, so an empty first chunk and an empty last chunk are
    // fed too.
    for (qsizetype cut = 0; cut <= text.size(); ++cut) {
        Loaded split;
        // The loader gets references to the image and length, so split must outlive it. Both are
        // new for each cut; bytes left from the last round could hide a record that was lost.
        SrecLoader loader(*split.image, split.length);
        loader.Feed(QByteArrayView(text).first(cut));
        loader.Feed(QByteArrayView(text).sliced(cut));
        // Finish comes once, after the last Feed. Only then is an unended last line complete and a
        // missing end record known.
        split.result = loader.Finish();
        QVERIFY2(split.result == whole.result, qPrintable(QStringLiteral("cut at %1").arg(cut)));
        QVERIFY(*split.image == *whole.image);
        QCOMPARE(split.length, whole.length);
    }
}

void tst_Srec::refusedRecordStoresNothing() {
    // The record refused for one contradicting byte in the middle leaves its other bytes unstored too.
    const QByteArray first = QByteArray(4, '\x11');
    // Against 11 at addresses 2 to 5, bytes 0 and 1 are new, byte 2 agrees and byte 3 contradicts.
    // A loader that stored while it compared would leave 22 22 at the start.
    const QByteArray second = QByteArray::fromHex("2222112233");
    const Loaded loaded = LoadText(Lines({S1(2, first), S1(0, second), S9}));
    QCOMPARE(loaded.result, (SrecLoadResult{SrecResult::Contradiction, 2}));
    COMPARE_IMAGE(*loaded.image, ErasedWith({{2, first}}));
}

// The rows fix the exact text: header, data, S5 count, S9, each line ended with CR LF.
void tst_Srec::writerGoldenFiles_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("file");
    const QByteArray header = "S00A00006F726D6973323465\r\n";
    // A count of 0 gives no data record, but the header, a count record of 0 and the end record
    // are still written.
    QTest::newRow("nothing") << QByteArray() << 0 << 0 << header + "S5030000FC\r\nS9030000FC\r\n";
    QTest::newRow("three bytes") << QByteArray::fromHex("010203") << 0 << 3
                                 << header + "S1060000010203F3\r\nS5030001FB\r\nS9030000FC\r\n";
    // The writer puts 16 bytes in a record, so 17 make two: count 13 hex (2 + 16 + 1) at 1230,
    // then count 04 with the last byte at 1240. S5 then says 2.
    QTest::newRow("17 bytes from 1230")
        << QByteArray::fromHex("000102030405060708090A0B0C0D0E0F41") << 0x1230 << 17
        << header + "S1131230000102030405060708090A0B0C0D0E0F32\r\nS10412404168\r\n"
                    "S5030002FA\r\nS9030000FC\r\n";
    // Here first + count is 0x10000, which no longer fits in 16 bits.
    QTest::newRow("the top of the image") << QByteArray::fromHex("A5") << 0xFFFF << 1
                                          << header + "S104FFFFA558\r\nS5030001FB\r\nS9030000FC\r\n";
}

void tst_Srec::writerGoldenFiles() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(QByteArray, file);
    const ImageBytes image = ImageHolding({{first, bytes}});
    QCOMPARE(WriteToBuffer(image, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(count)), file);
}

void tst_Srec::writerGoesOnAfterAFailedWrite() {
    // A device that refuses one line still gets every other; the writer says it failed.
    class RefusingDevice : public QIODevice {
    public:
        // Unbuffered, so that each write reaches writeData directly and the list shows the
        // writer's own calls.
        RefusingDevice() { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
        QList<QByteArray> writes;

    protected:
        // Pure virtual in QIODevice, so it has to be defined, though the device is opened for
        // writing only.
        qint64 readData(char *, qint64) override { return -1; }
        qint64 writeData(const char *data, qint64 size) override {
            writes.append(QByteArray(data, size));
            // The line is noted before it is refused, so the list also holds the failed one. The
            // second write is the first S1 record.
            return writes.size() == 2 ? -1 : size;
        }
    } device;
    // 40 bytes make records of 16, 16 and 8, the three S1 lines counted below.
    const ImageBytes image = ImageHolding({{0, Pattern(40, 5)}});
    QVERIFY(!WriteSrecFile(device, image, 0, 40));
    QCOMPARE(device.writes.size(), 6); // S0, three S1, S5, S9
    QCOMPARE(device.writes.constLast(), QByteArray("S9030000FC\r\n"));
}

void tst_Srec::roundTrips_data() {
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<int>("length");
    QTest::newRow("sparse, 64 KiB") << SparseBytes() << 0x10000;
    QTest::newRow("full, 64 KiB") << Pattern(0x10000, 11) << 0x10000;
    QTest::newRow("sparse, ending short of 64 KiB") << SparseBytes() << 0x8018;
}

// Through the files as the program writes and loads them: binary to S-record to binary, and Intel HEX
// to S-record to Intel HEX, byte for byte.
void tst_Srec::roundTrips() {
    QFETCH(QByteArray, image);
    QFETCH(int, length);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto path = [&](const char *name) { return dir.filePath(QLatin1String(name)); };
    const QByteArray binary = image.left(length);

    // A file loaded in its format, saved as S-records, loaded again and saved in its own format.
    const auto throughSrec = [&](const QByteArray &file, FileFormat format) {
        // The steps run in order and stop at the first failure. A true value from SaveImageFile
        // means failure, unlike WriteFile, where it means success. A lambda that returns a value
        // can't use QVERIFY, so it returns a text that matches no expected file.
        const QString in = path("in");
        const QString middle = path("middle.s19");
        const QString out = path("out");
        MemoryImage first;
        MemoryImage second;
        if (!WriteFile(in, file) || LoadDataFile(first, in, format).kind != ChoiceKind::Loaded ||
            SaveImageFile(first.Image, first.ImageLength, middle, FileFormat::MotorolaSRecord) ||
            LoadDataFile(second, middle, FileFormat::MotorolaSRecord).kind != ChoiceKind::Loaded ||
            second.ImageLength != first.ImageLength ||
            SaveImageFile(second.Image, second.ImageLength, out, format))
            return QByteArray("(failed on the way)");
        return ReadFile(out);
    };
    QCOMPARE(throughSrec(binary, FileFormat::PlainBinary), binary);

    // The Intel HEX file of the image, sparse records and all, as a toolchain might hand it over.
    QByteArray hex;
    {
        // The buffer writes straight into hex. The inner scope ends it before hex is read.
        QBuffer buffer(&hex);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(WriteHexFile(buffer, ImageHolding({{0, image}}), static_cast<std::uint32_t>(length)));
    }
    QCOMPARE(throughSrec(hex, FileFormat::IntelHex), hex);
}

void tst_Srec::srecCatReadsOurFile_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("first");
    QTest::newRow("one byte") << Pattern(1, 21) << 0;
    QTest::newRow("17 bytes at 1230") << Pattern(17, 22) << 0x1230;
    QTest::newRow("64 KiB") << Pattern(0x10000, 23) << 0;
    QTest::newRow("sparse 64 KiB") << SparseBytes() << 0;
}

// srec_cat takes our file without a warning, finds the same bytes in it, and srec_cmp finds its data the
// same as that of srec_cat's own file of those bytes.
void tst_Srec::srecCatReadsOurFile() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, first);
    // A missing tool fails the test instead of skipping it, so the independent check can't drop
    // out unnoticed.
    QVERIFY2(!Tool("srec_cat").isEmpty() && !Tool("srec_cmp").isEmpty(),
             "srec_cat not found: install srecord (tools/install-deps.sh) to check the S-record files against "
             "an independent tool");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ours = dir.filePath(QStringLiteral("ours.s19"));
    const QString raw = dir.filePath(QStringLiteral("raw.bin"));
    const QString theirs = dir.filePath(QStringLiteral("theirs.s19"));
    const QString back = dir.filePath(QStringLiteral("back.bin"));
    const ImageBytes image = ImageHolding({{first, bytes}});
    {
        // The scope closes the file, which flushes it, before srec_cat opens it by name.
        QFile file(ours);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(WriteSrecFile(file, image, static_cast<std::uint32_t>(first),
                              static_cast<std::uint32_t>(bytes.size())));
    }
    QByteArray warnings;
    // The negative offset moves the data back to address 0: for 0x1230 it is -4656. Without it the
    // binary output would start with filler up to the first address and couldn't equal bytes.
    QCOMPARE(RunTool("srec_cat", {ours, QStringLiteral("-motorola"), QStringLiteral("-offset"),
                                  QStringLiteral("-%1").arg(first), QStringLiteral("-o"), back,
                                  QStringLiteral("-binary")},
                     &warnings),
             0);
    // A warning needn't change the exit code, so the collected output is checked separately.
    QCOMPARE(warnings, QByteArray());
    QCOMPARE(ReadFile(back), bytes);

    QVERIFY(WriteFile(raw, bytes));
    // The same bytes go the other way, moved up to first, so that both S-record files cover the
    // same addresses.
    QCOMPARE(RunTool("srec_cat", {raw, QStringLiteral("-binary"), QStringLiteral("-offset"),
                                  QString::number(first), QStringLiteral("-o"), theirs, QStringLiteral("-motorola")}),
             0);
    QCOMPARE(RunTool("srec_cmp", {ours, QStringLiteral("-motorola"), theirs, QStringLiteral("-motorola")}), 0);
}

void tst_Srec::weReadSrecCatFile_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("S1, 100 bytes") << 100 << QStringList();
    // The start address makes srec_cat write an end record, S8 to go with the three-byte
    // addresses.
    QTest::newRow("S2 and S8, 64 KiB, with a start address")
        << 0x10000 << QStringList{"-address-length=3", "-execution-start-address=0x100"};
    // 78 characters hold exactly 32 data bytes: S and the type, 2 count digits, 8 address digits,
    // 64 data digits and 2 for the checksum.
    QTest::newRow("S3, 4 KiB, 32 bytes a line") << 4096 << QStringList{"-address-length=4", "-line-length=78"};
    QTest::newRow("S1 without a header") << 300 << QStringList{"-disable=header"};
}

// Goes through the file choice, so the file is also read in chunks as a real load reads it.
void tst_Srec::weReadSrecCatFile() {
    QFETCH(int, length);
    QFETCH(QStringList, options);
    QVERIFY2(!Tool("srec_cat").isEmpty(), "srec_cat not found: install srecord (tools/install-deps.sh)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString raw = dir.filePath(QStringLiteral("raw.bin"));
    const QString theirs = dir.filePath(QStringLiteral("theirs.srec"));
    const QByteArray bytes = Pattern(length, 31);
    QVERIFY(WriteFile(raw, bytes));
    QCOMPARE(RunTool("srec_cat",
                     QStringList{raw, QStringLiteral("-binary"), QStringLiteral("-o"), theirs, QStringLiteral("-motorola")} +
                         options),
             0);
    MemoryImage memory;
    const ChoiceResult result = LoadDataFile(memory, theirs, FileFormat::MotorolaSRecord);
    // On failure the loader's code and line are printed, since they tell which record of the
    // generated file was refused.
    QVERIFY2(result.kind == ChoiceKind::Loaded,
             qPrintable(QStringLiteral("code %1 line %2").arg(int(result.error.srec.code)).arg(result.error.srec.line)));
    QCOMPARE(memory.ImageLength, std::uint32_t(length));
    // Compares the whole image, so bytes past the loaded length must still be erased.
    COMPARE_IMAGE(memory.Image, ErasedWith({{0, bytes}}));
}

// Needs no display, as only a core application is created. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_Srec)
#include "tst_srec.moc"
