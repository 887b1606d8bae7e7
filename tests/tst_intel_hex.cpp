#include "image/intel_hex.h"
#include "image/memory_image.h"
#include "tests/support/image_test_support.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <initializer_list>
#include <utility>
#include <vector>

using namespace image_test;

namespace {

// Puts the bytes at address 0 and fills everything after them with rest, a value the tests choose
// so that reading past the data becomes visible. The bytes must fit the image, because the copy
// checks no bounds.
ImageBytes ImageHolding(const QByteArray &bytes, std::uint8_t rest) {
    ImageBytes image;
    image.fill(rest);
    std::copy(bytes.begin(), bytes.end(), image.begin());
    return image;
}

QByteArray WriteToBuffer(const ImageBytes &image, std::uint32_t length) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // A failure here only warns and does not end the test; the caller notices it by comparing the
    // returned text.
    if (!WriteHexFile(buffer, image, length))
        qWarning("the writer reported a failure on a memory buffer");
    return buffer.data();
}

// Records every write and fails the ones it is told to, to see what the writer does after a failure.
class FailingDevice : public QIODevice {
public:
    enum class Failure { None, Refuse, Short };

    FailingDevice(int failingWrite, Failure failure) : failingWrite_(failingWrite), failure_(failure) {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

    // Holds what the writer handed over, not what was accepted: a refused or shortened write is
    // recorded in full too.
    QList<QByteArray> writes;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override {
        // Taken before the append, so the size is the zero-based index of the current write; index
        // 3 is the fourth one.
        const bool fails = writes.size() == failingWrite_;
        writes.append(QByteArray(data, size));
        if (!fails || failure_ == Failure::None)
            return size;
        // Refuse gives the error value of QIODevice, while Short claims one byte less than was
        // given, a failure that a check for negative results alone would miss.
        return failure_ == Failure::Refuse ? -1 : size - 1;
    }

private:
    int failingWrite_;
    Failure failure_;
};

QString ObjcopyPath() {
    // Empty when the tool is not on the search path; the tests that need it check this first and
    // fail with a hint on how to install it.
    return QStandardPaths::findExecutable(QStringLiteral("objcopy"));
}

bool RunObjcopy(const QStringList &arguments) {
    QProcess objcopy;
    objcopy.start(ObjcopyPath(), arguments);
    // waitForFinished is false both when the program could not start and when 30 seconds run out.
    // A crash and a nonzero exit code are separate cases, so all three are tested.
    if (!objcopy.waitForFinished(30000) || objcopy.exitStatus() != QProcess::NormalExit ||
        objcopy.exitCode() != 0) {
        qWarning() << "objcopy" << arguments << "failed:" << objcopy.readAllStandardError();
        return false;
    }
    return true;
}

} // namespace

// Qt Test pairs the slots by name: a slot ending in _data fills the table, and the slot without
// that ending runs once for each row.
class tst_IntelHex : public QObject {
    Q_OBJECT

private slots:
    void reader_data();
    void reader();
    void truncatedRecord_data();
    void truncatedRecord();
    void overlongRecordRefused_data();
    void overlongRecordRefused();
    void writer_data();
    void writer();
    void writerFullImage();
    void writeFailureReported_data();
    void writeFailureReported();
    void writeFailureOnFullDevice();
    void roundTrip_data();
    void roundTrip();
    void objcopyReadsOurFile_data();
    void objcopyReadsOurFile();
    void weReadObjcopyFile_data();
    void weReadObjcopyFile();
};

void tst_IntelHex::reader_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("line");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<int>("imageLength");

    // Every case written with CR LF also runs with LF alone and with CR alone, and must give the same
    // image and the same line numbers.
    auto single = [](const char *name, const QByteArray &text, HexResult code, int line,
                     const QByteArray &image, int imageLength) {
        QTest::newRow(name) << text << static_cast<int>(code) << line << image << imageLength;
    };
    // Expands one case into three rows with distinct names. The replacements work on copies, as
    // replace changes the array in place. Text without any CR LF has nothing to convert and runs
    // once.
    auto row = [&single](const char *name, const QByteArray &text, HexResult code, int line,
                         const QByteArray &image, int imageLength) {
        const int c = static_cast<int>(code);
        if (!text.contains("\r\n")) {
            single(name, text, code, line, image, imageLength);
            return;
        }
        QTest::addRow("%s, CR LF", name) << text << c << line << image << imageLength;
        QTest::addRow("%s, LF", name)
            << QByteArray(text).replace("\r\n", "\n") << c << line << image << imageLength;
        QTest::addRow("%s, CR", name)
            << QByteArray(text).replace("\r\n", "\r") << c << line << image << imageLength;
    };
    const QByteArray ascending = ":0100000041BE\r\n:0100010042BC\r\n:0100020043BA\r\n";
    const QByteArray firstFour = ":0100000041BE\r\n:0100010042BC\r\n:0100020043BA\r\n:0100030044B8\r\n";
    const QByteArray sixteen =
        ErasedWith({{0x0100, QByteArray::fromHex("000102030405060708090A0B0C0D0E0F")}});
    const QByteArray oneTwoThree = ErasedWith({{0, QByteArray::fromHex("010203")}});
    // The longest record a line takes: a colon, 8 digits of header, 244 of data and 2 of checksum
    // make 255 characters. The bytes sum to 7A + 122 * 11 = 894 in hex, so the checksum is 100 -
    // 94 = 6C.
    const QByteArray record122 = ":7A000000" + QByteArray("11").repeated(122) + "6C";

    row("end record alone", ":00000001FF\r\n", HexResult::EndRecord, 1, ErasedWith(), 0);
    row("three data bytes", ":03000000010203F7\r\n:00000001FF\r\n", HexResult::EndRecord, 2, oneTwoThree, 3);
    // The length follows address plus count even for a refused type: address 0 and count 2 give 2,
    // though no byte is stored.
    row("extended linear address refused, length raised", ":020000040000FA\r\n", HexResult::UnsupportedType,
        1, ErasedWith(), 2);
    row("start linear address refused", ":0400000500000000F7\r\n", HexResult::UnsupportedType, 1,
        ErasedWith(), 4);
    // A segment of 1000 would move the next record to 10010 if it were applied. The byte is
    // expected at 0010 and the length at 11 hex.
    row("extended segment address does not move data", ":020000021000EC\r\n:0100100041AE\r\n:00000001FF\r\n",
        HexResult::EndRecord, 3, ErasedWith({{0x0010, "A"}}), 0x11);
    row("sixteen bytes at 0100", ":10010000000102030405060708090A0B0C0D0E0F77\r\n:00000001FF\r\n",
        HexResult::EndRecord, 2, sixteen, 0x110);
    row("lower case digits", ":10010000000102030405060708090a0b0c0d0e0f77\r\n:00000001ff\r\n",
        HexResult::EndRecord, 2, sixteen, 0x110);
    row("spaces and tabs between fields", ": 03 0000 00\t01 02 03 F7 \r\n\t:00000001FF\r\n",
        HexResult::EndRecord, 2, oneTwoThree, 3);
    // The right checksum is B6, as 01 + 00 + 04 + 45 = 4A. B7 is one off, so the fifth byte is not
    // stored and the length stays at 4.
    row("wrong checksum on line 5 after four records", firstFour + ":0100040045B7\r\n:00000001FF\r\n",
        HexResult::BadChecksum, 5, ErasedWith({{0, "ABCD"}}), 4);
    row("bad first digit of count", ":G3000000010203F7\r\n", HexResult::BadField, 1, ErasedWith(), 0);
    row("bad second digit of count", ":0G000000010203F7\r\n", HexResult::BadField, 1, ErasedWith(), 0);
    row("bad digit in address", ":03000X00010203F7\r\n", HexResult::BadField, 1, ErasedWith(), 0);
    row("bad digit in type", ":030000g0010203F7\r\n", HexResult::BadField, 1, ErasedWith(), 0);
    // A record counts as a whole or not at all: the good byte 01 ahead of the bad digit is not
    // stored, and the length stays 0.
    row("bad first digit of data byte", ":0300000001Z203F7\r\n", HexResult::BadField, 1, ErasedWith(), 0);
    row("bad second digit of data byte", ":03000000010Z03F7\r\n", HexResult::BadField, 1, ErasedWith(), 0);
    // In ASCII the colon comes right after 9, so a digit check with a bound one too high would let
    // it through.
    row("colon inside checksum", ":0100000041BE\r\n:03000000010203:7\r\n", HexResult::BadField, 2,
        ErasedWith({{0, "A"}}), 1);
    row("line without colon", "03000000010203F7\r\n", HexResult::MissingColon, 1, ErasedWith(), 0);
    row("line without colon after a record", ":0100000041BE\r\nX00000001FF\r\n", HexResult::MissingColon, 2,
        ErasedWith({{0, "A"}}), 1);
    row("byte order mark before the colon", "\xEF\xBB\xBF:00000001FF\r\n", HexResult::MissingColon, 1,
        ErasedWith(), 0);
    row("ascending addresses", ascending + ":00000001FF\r\n", HexResult::EndRecord, 4,
        ErasedWith({{0, "ABC"}}), 3);
    // The length is the highest end reached, not the end of the last record: the first line gives
    // 3, and the later ones at 1 and 0 do not lower it.
    row("descending addresses", ":0100020043BA\r\n:0100010042BC\r\n:0100000041BE\r\n:00000001FF\r\n",
        HexResult::EndRecord, 4, ErasedWith({{0, "ABC"}}), 3);
    row("later record overwrites earlier", ":0100000041BE\r\n:0100000042BD\r\n:00000001FF\r\n",
        HexResult::EndRecord, 3, ErasedWith({{0, "B"}}), 1);
    row("empty line counts", ":0100000041BE\r\n\r\n:020000040000FA\r\n", HexResult::UnsupportedType, 3,
        ErasedWith({{0, "A"}}), 2);
    row("line of spaces counts", ":0100000041BE\r\n \t \r\n:020000040000FA\r\n", HexResult::UnsupportedType,
        3, ErasedWith({{0, "A"}}), 2);
    row("empty first line applies nothing", "\r\n:00000001FF\r\n", HexResult::EndRecord, 2, ErasedWith(), 0);
    // The second line lacks a data byte and its checksum. Leftovers of the first line at the same
    // positions would supply 42 and 7B, and 02 + 01 + 40 + 42 + 7B = 100 hex is even a valid sum.
    // A reader that trusted old characters would accept it, so the expected answer is a bad field.
    row("short line does not borrow from the line before",
        ":0200000041427B\r\n:0200010040\r\n:00000001FF\r\n", HexResult::BadField, 2, ErasedWith({{0, "AB"}}),
        2);
    row("122 data bytes fill the line", record122 + "\r\n:00000001FF\r\n", HexResult::EndRecord, 2,
        ErasedWith({{0, QByteArray(122, '\x11')}}), 122);
    // This record has 1 + 8 + 246 + 2 = 257 characters. After 256 the line starts over at its
    // first position, so the last digit, 4, replaces the colon.
    row("123 data bytes wrap over the colon",
        ":7B000000" + QByteArray("33").repeated(123) + "04\r\n:00000001FF\r\n", HexResult::MissingColon, 1,
        ErasedWith(), 0);
    // One digit shorter, the line has exactly 256 characters and keeps its colon, so the refusal
    // comes from the record's fields instead.
    row("count 123 on a full line", ":7B000000" + QByteArray("33").repeated(123) + "0\r\n",
        HexResult::BadField, 1, ErasedWith(), 0);
    // The 256 zeros fill the line once, and the end record then overwrites it from the start. No
    // line end was seen in between, so the line number is still 1.
    row("wrapped line ends in an end record", QByteArray(256, '0') + ":00000001FF\r\n", HexResult::EndRecord,
        1, ErasedWith(), 0);
    // Two bytes fit at FFFE and FFFF. The other two are dropped and do not wrap round to address
    // 0, yet the length counts all four: FFFE + 4 = 10002, which is more than the image holds.
    row("record crossing FFFF keeps the bytes inside", ":04FFFE0001020304F5\r\n:00000001FF\r\n",
        HexResult::EndRecord, 2, ErasedWith({{0xFFFE, QByteArray::fromHex("0102")}}), 0x10002);
    row("122 bytes at FFFF give the longest length",
        ":7AFFFF00" + QByteArray("22").repeated(122) + "54\r\n:00000001FF\r\n", HexResult::EndRecord, 2,
        ErasedWith({{0xFFFF, "\x22"}}), 0xFFFF + 122);
    // The length grows to 10 + 1 = 11 hex although the type ends the file and the image stays
    // unchanged.
    row("end record with data raises the length", ":0100100100EE\r\n", HexResult::EndRecord, 1, ErasedWith(),
        0x11);
    row("characters after the checksum are ignored", ":0100000041BEZZ\r\n:00000001FF\r\n",
        HexResult::EndRecord, 2, ErasedWith({{0, "A"}}), 1);
    // The second line would raise the length to 2 if it were read, so a length of 0 shows that
    // reading stopped.
    row("text after the end record is not read", ":00000001FF\r\n:020000040000FA\r\n", HexResult::EndRecord,
        1, ErasedWith(), 0);
    row("no end record", ":03000000010203F7\r\n", HexResult::MissingEndRecord, 2, oneTwoThree, 3);
    row("empty file", "", HexResult::MissingEndRecord, 1, ErasedWith(), 0);
    // A line takes effect only at its line end, so this end record is never applied and the file
    // counts as having none.
    row("last line without its line end", ":03000000010203F7\r\n:00000001FF", HexResult::MissingEndRecord, 2,
        oneTwoThree, 3);
    single("CR CR LF is two line ends", ":0100000041BE\r\r\n:020000040000FA\r\n", HexResult::UnsupportedType,
           3, ErasedWith({{0, "A"}}), 2);
    single("LF CR is two line ends", ":0100000041BE\n\r:020000040000FA\n", HexResult::UnsupportedType, 3,
           ErasedWith({{0, "A"}}), 2);
    single("mixed line ends", ":0100000041BE\r\n:0100010042BC\n:0100020043BA\r:00000001FF\r\n",
           HexResult::EndRecord, 4, ErasedWith({{0, "ABC"}}), 3);
}

void tst_IntelHex::reader() {
    QFETCH(QByteArray, text);
    QFETCH(int, code);
    QFETCH(int, line);
    QFETCH(QByteArray, image);
    QFETCH(int, imageLength);

    ImageBytes whole = ErasedImage();
    std::uint32_t wholeLength = 0;
    const HexLoadResult result = LoadHex(text, whole, wholeLength);
    QCOMPARE(static_cast<int>(result.code), code);
    QCOMPARE(result.line, line);
    COMPARE_IMAGE(whole, image);
    QCOMPARE(wholeLength, static_cast<std::uint32_t>(imageLength));

    // One byte at a time puts every line end, CR LF pair included, across a chunk boundary.
    ImageBytes streamed = ErasedImage();
    std::uint32_t streamedLength = 0;
    IntelHexLoader loader(streamed, streamedLength);
    for (const char c : text)
        loader.Feed(QByteArrayView(&c, 1));
    const HexLoadResult streamedResult = loader.Finish();
    QCOMPARE(static_cast<int>(streamedResult.code), code);
    QCOMPARE(streamedResult.line, line);
    COMPARE_IMAGE(streamed, image);
    QCOMPARE(streamedLength, static_cast<std::uint32_t>(imageLength));
}

void tst_IntelHex::truncatedRecord_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::newRow("end record") << QByteArray(":00000001FF");
    QTest::newRow("data record") << QByteArray(":03000000010203F7");
    QTest::newRow("122 data bytes") << ":7A000000" + QByteArray("11").repeated(122) + "6C";
}

// Every proper prefix of a valid record is refused with code 2 and changes nothing. Each prefix sits in a
// buffer of exactly its own size, so a read past the line would land outside it.
void tst_IntelHex::truncatedRecord() {
    QFETCH(QByteArray, record);
    // Starts at 1 because an empty line is no error for the reader, and stops one short of the
    // complete record, which would be accepted.
    for (qsizetype length = 1; length < record.size(); ++length) {
        const std::vector<char> line(record.begin(), record.begin() + length);
        ImageBytes image = ErasedImage();
        std::uint32_t imageLength = 0;
        QCOMPARE(ParseHexRecord(line.data(), line.size(), image, imageLength), HexResult::BadField);
        QCOMPARE(imageLength, 0u);
        COMPARE_IMAGE(image, ErasedWith());
    }
}

void tst_IntelHex::overlongRecordRefused_data() {
    QTest::addColumn<QByteArray>("record");
    // Both checksums are right, for instance FF + 01 = 100 hex, so a refusal cannot come from the
    // sum.
    QTest::newRow("123 data bytes") << ":7B000000" + QByteArray("33").repeated(123) + "04";
    QTest::newRow("255 data bytes") << ":FF000000" + QByteArray("00").repeated(255) + "01";
}

// Well-formed records too long for a line, handed to the parse whole: the count alone refuses them, so
// that no caller can make it collect more data bytes than a record may hold.
void tst_IntelHex::overlongRecordRefused() {
    QFETCH(QByteArray, record);
    ImageBytes image = ErasedImage();
    std::uint32_t imageLength = 0;
    QCOMPARE(ParseHexRecord(record.constData(), static_cast<std::size_t>(record.size()), image, imageLength),
             HexResult::BadField);
    QCOMPARE(imageLength, 0u);
    COMPARE_IMAGE(image, ErasedWith());
}

void tst_IntelHex::writer_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray endRecord = ":00000001FF\r\n";
    QTest::newRow("length 0") << QByteArray() << endRecord;
    QTest::newRow("length 3") << QByteArray::fromHex("010203") << ":03000000010203F7\r\n" + endRecord;
    QTest::newRow("length 16") << QByteArray::fromHex("000102030405060708090A0B0C0D0E0F")
                               << ":10000000000102030405060708090A0B0C0D0E0F78\r\n" + endRecord;
    // Sixteen bytes go on a line, and the seventeenth opens a new record at 0010: 01 + 10 + 41 =
    // 52, and 100 - 52 gives AE.
    QTest::newRow("length 17") << QByteArray::fromHex("000102030405060708090A0B0C0D0E0F41")
                               << ":10000000000102030405060708090A0B0C0D0E0F78\r\n"
                                  ":0100100041AE\r\n" +
                                      endRecord;
    // Sixteen bytes FF plus the count 10 add up to 1000 hex, so the first checksum is 00. Each
    // further line adds 10 to the address and takes 10 from the checksum. Erased bytes are written
    // out, not skipped.
    QTest::newRow("erased 128-byte chip") << QByteArray(128, '\xFF')
                                          << ":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00\r\n"
                                             ":10001000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF0\r\n"
                                             ":10002000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFE0\r\n"
                                             ":10003000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFD0\r\n"
                                             ":10004000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC0\r\n"
                                             ":10005000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFB0\r\n"
                                             ":10006000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFA0\r\n"
                                             ":10007000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF90\r\n" +
                                                 endRecord;
}

void tst_IntelHex::writer() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    // The bytes past the length are not erased, so a writer that ran past it would show them.
    const ImageBytes image = ImageHolding(bytes, 0x5A);
    const QByteArray written = WriteToBuffer(image, static_cast<std::uint32_t>(bytes.size()));
    QCOMPARE(written, expected);
}

void tst_IntelHex::writerFullImage() {
    QByteArray bytes(static_cast<qsizetype>(ImageSize), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i);
    const QByteArray written = WriteToBuffer(ImageHolding(bytes, 0), ImageSize);

    // 4096 data lines of 45 characters are 184320, and the end record adds 13.
    QCOMPARE(written.size(), 184333);
    QVERIFY(written.startsWith(":10000000000102030405060708090A0B0C0D0E0F78\r\n"));
    QVERIFY(written.endsWith(":10FFF000F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF89\r\n:00000001FF\r\n"));
    const QList<QByteArray> lines = written.split('\n');
    // The text ends in LF, so split yields one empty piece after the 4096 data records and the end
    // record.
    QCOMPARE(lines.size(), 4096 + 1 + 1);
    QVERIFY(lines.last().isEmpty());
    // The 34 digits are 16 data bytes and the checksum. The CR remains on each line because the
    // split was made at LF only.
    static const QRegularExpression dataRecord(QStringLiteral("^:10[0-9A-F]{4}00[0-9A-F]{34}\r$"));
    for (qsizetype i = 0; i < 4096; ++i)
        QVERIFY2(dataRecord.match(QString::fromLatin1(lines[i])).hasMatch(), lines[i].constData());
}

void tst_IntelHex::writeFailureReported_data() {
    QTest::addColumn<int>("failingWrite");
    QTest::addColumn<int>("failure");
    QTest::addColumn<bool>("reported");
    using F = FailingDevice::Failure;
    // With None the index has no effect, as the device then accepts every write.
    QTest::newRow("every write succeeds") << 0 << int(F::None) << true;
    QTest::newRow("first record refused") << 0 << int(F::Refuse) << false;
    QTest::newRow("middle record written short") << 1 << int(F::Short) << false;
    // 40 bytes make lines of 16, 16 and 8, so the end record is write number 3 counted from 0.
    QTest::newRow("end record refused") << 3 << int(F::Refuse) << false;
}

void tst_IntelHex::writeFailureReported() {
    QFETCH(int, failingWrite);
    QFETCH(int, failure);
    QFETCH(bool, reported);
    FailingDevice device(failingWrite, static_cast<FailingDevice::Failure>(failure));
    const ImageBytes image = ImageHolding(Pattern(40, 7), 0xFF);

    QCOMPARE(WriteHexFile(device, image, 40), reported);
    // One write per line, and a failure stops none of them.
    QCOMPARE(device.writes.size(), 4);
    // The third line carries the remaining 8 bytes. The other 13 characters are the colon, count,
    // address, type, checksum and CR LF: 1 + 2 + 4 + 2 + 2 + 2.
    QCOMPARE(device.writes[2].size(), 13 + 2 * 8);
    QCOMPARE(device.writes[3], QByteArray(":00000001FF\r\n"));
    // The device belongs to the caller, so the writer must leave it open.
    QVERIFY(device.isOpen());
}

// A buffered file takes the lines in and fails only when they reach the disk; the writer still has to
// notice that.
void tst_IntelHex::writeFailureOnFullDevice() {
    QFile full(QStringLiteral("/dev/full"));
    QVERIFY2(full.open(QIODevice::WriteOnly),
             "/dev/full cannot be opened: the test needs the kernel's full device");
    // 128 bytes come to 8 * 45 + 13 = 373 characters, few enough to stay in the file's buffer
    // until it is flushed.
    QVERIFY(!WriteHexFile(full, ImageHolding(Pattern(128, 3), 0xFF), 128));
}

void tst_IntelHex::roundTrip_data() {
    QTest::addColumn<int>("length");
    for (const int length : {0, 1, 16, 17, 128, 65536})
        QTest::addRow("length %d", length) << length;
}

void tst_IntelHex::roundTrip() {
    QFETCH(int, length);
    const QByteArray bytes = Pattern(length, static_cast<std::uint32_t>(length) + 1);
    // The rest is 00 here while the reading side starts erased, so bytes written past the length
    // would show up in the image comparison.
    const QByteArray text = WriteToBuffer(ImageHolding(bytes, 0x00), static_cast<std::uint32_t>(length));

    ImageBytes image = ErasedImage();
    std::uint32_t imageLength = 0;
    const HexLoadResult result = LoadHex(text, image, imageLength);
    QCOMPARE(result.code, HexResult::EndRecord);
    QCOMPARE(imageLength, static_cast<std::uint32_t>(length));
    QByteArray expected = ErasedWith();
    // Replaces as many bytes as it inserts, so the expected image keeps its full size.
    expected.replace(0, bytes.size(), bytes);
    COMPARE_IMAGE(image, expected);
}

void tst_IntelHex::objcopyReadsOurFile_data() {
    QTest::addColumn<int>("length");
    for (const int length : {1, 17, 128, 65536})
        QTest::addRow("length %d", length) << length;
}

void tst_IntelHex::objcopyReadsOurFile() {
    QFETCH(int, length);
#ifdef Q_OS_WIN
    QSKIP("objcopy is the Linux side's: under wine a Windows test cannot read what a Linux program says");
#endif
    QVERIFY2(!ObjcopyPath().isEmpty(),
             "objcopy not found: install binutils (tools/install-deps.sh) to check the HEX files against an "
             "independent tool");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray bytes = Pattern(length, 99);
    const QString hexPath = dir.filePath(QStringLiteral("ours.hex"));
    const QString binPath = dir.filePath(QStringLiteral("back.bin"));
    {
        QFile hex(hexPath);
        QVERIFY(hex.open(QIODevice::WriteOnly));
        QVERIFY(WriteHexFile(hex, ImageHolding(bytes, 0xFF), static_cast<std::uint32_t>(length)));
    }
    QVERIFY(RunObjcopy({QStringLiteral("-I"), QStringLiteral("ihex"), QStringLiteral("-O"),
                        QStringLiteral("binary"), hexPath, binPath}));
    QFile back(binPath);
    QVERIFY(back.open(QIODevice::ReadOnly));
    QCOMPARE(back.readAll(), bytes);
}

void tst_IntelHex::weReadObjcopyFile_data() {
    QTest::addColumn<int>("length");
    // At 65535 the final address, FFFF, is not covered by the file and has to remain erased.
    for (const int length : {1, 100, 65535})
        QTest::addRow("length %d", length) << length;
}

// Goes through the file choice, so the file is also read in chunks as a real load reads it.
void tst_IntelHex::weReadObjcopyFile() {
    QFETCH(int, length);
#ifdef Q_OS_WIN
    QSKIP("objcopy is the Linux side's: under wine a Windows test cannot read what a Linux program says");
#endif
    QVERIFY2(!ObjcopyPath().isEmpty(),
             "objcopy not found: install binutils (tools/install-deps.sh) to check the HEX files against an "
             "independent tool");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray bytes = Pattern(length, 42);
    const QString binPath = dir.filePath(QStringLiteral("source.bin"));
    const QString hexPath = dir.filePath(QStringLiteral("theirs.hex"));
    {
        QFile bin(binPath);
        QVERIFY(bin.open(QIODevice::WriteOnly));
        QCOMPARE(bin.write(bytes), bytes.size());
    }
    QVERIFY(RunObjcopy({QStringLiteral("-I"), QStringLiteral("binary"), QStringLiteral("-O"),
                        QStringLiteral("ihex"), binPath, hexPath}));

    MemoryImage image;
    const ChoiceResult result = ChooseDataFile(image, hexPath, FileFormat::IntelHex);
    QCOMPARE(result.error, FileError());
    QCOMPARE(result.kind, ChoiceKind::Loaded);
    QCOMPARE(image.ImageLength, static_cast<std::uint32_t>(length));
    QByteArray expected = ErasedWith();
    expected.replace(0, bytes.size(), bytes);
    COMPARE_IMAGE(image.Image, expected);
}

// The guiless main creates only a core application, so these tests need no display. The moc
// include below is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_IntelHex)
#include "tst_intel_hex.moc"
