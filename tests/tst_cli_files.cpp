/*
 * Runs ormis24-cli as a separate process against a simulated programmer and checks how it handles
 * address ranges, file offsets and file formats. A case fills the simulated chip with a known
 * pattern, puts the input files in a temporary directory and runs the tool there. It then compares
 * what came out with values worked out in the test. The expected request scripts pin down the
 * traffic as well as the result, so a change in the order of reads and page writes fails a case
 * even when the chip ends up right. The simulator is stopped before its request list or the dump
 * of the chip still in it is read.
 */
#include "catalogue/chip_catalogue.h"
#include "image/memory_image.h"
#include "simulator/simulator_process.h"
#include "tests/image_test_support.h"
#include "tests/support/cli_process.h"
#include "tests/support/request_script.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>
#include <optional>

// Files as people have them, through ormis24-cli against the simulated device on a pseudo-terminal:
// address ranges and offsets, S-records both ways, round trips through the chip. Each case checks
// the exit status, what was said, the requests on the line, the chip and the files.
class tst_CliFiles : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs these by name: it calls the slot ending in _data first and then runs its
    // partner once for each row. The two names must stay in step, since a case whose partner is
    // not found runs once with no data and its QFETCH fails.
    void rangeWrites_data();
    void rangeWrites();
    void eraseAndBlankCheck_data();
    void eraseAndBlankCheck();
    void unsteadyPageReads_data();
    void unsteadyPageReads();
    void rangeReads_data();
    void rangeReads();
    void rangeCompares_data();
    void rangeCompares();
    void refusedBeforeAnythingIsSent_data();
    void refusedBeforeAnythingIsSent();
    void offsetWrite();
    void serialNumberInARange();
    void rangeOnStations();
    void rangeChipAfterChip();
    void textFilesWritten_data();
    void textFilesWritten();
    void srecordReadAsSrecCatHasIt();
    void roundTripsThroughChips_data();
    void roundTripsThroughChips();
};

namespace {

using image_test::Pattern;
using image_test::ReadFile;
using image_test::RunTool;
using image_test::Tool;
using image_test::WriteFile;

// The simulated chip with `content` at power-on, started; on COM`com`.
std::unique_ptr<SimulatorProcess> device(const QString &chip, const QByteArray &content, int com = 1,
                                         const QStringList &more = {}) {
    // `more` goes after --chip, so a caller can add simulator options such as --flip or --serial
    // without repeating the chip.
    auto simulator = std::make_unique<SimulatorProcess>(QStringList{"--chip", chip} + more, com);
    // The content is handed over before start(), because it is what the chip holds at power-on.
    simulator->setMemory(content);
    // A failed start only prints a warning and the simulator is returned all the same, since a
    // helper that returns a value cannot use QVERIFY. The case then fails at its own checks, with
    // this warning above them to explain why.
    if (!simulator->start())
        qWarning("%s", qPrintable(simulator->errorString()));
    return simulator;
}

// `before` with `length` bytes from `start` taken from `from`.
QByteArray replaced(QByteArray before, int start, int length, const QByteArray &from) {
    // `from` is indexed by chip address, not from the start of the range, so it must reach at
    // least start + length. With a shorter one mid() gives fewer bytes and the result shrinks.
    // `before` is a copy, so the caller's array stays as it was.
    return before.replace(start, length, from.mid(start, length));
}

// The chip name must be one that ParseChipName knows, as its result is used without a check. The
// rows pass only names from the catalogue.
int capacityOf(const QString &chip) {
    return static_cast<int>(SizeRow(*ParseChipName(chip.toStdString())).capacity);
}

const QByteArray Unchanged("(unchanged)");

} // namespace

// `start` and `length` repeat the range in plain numbers, so the expected chip does not depend on
// the tool's own parsing. START:END includes END while START+LENGTH counts bytes: 8:0x17 is
// addresses 8 to 23, 16 bytes, and so two whole pages of 8.
void tst_CliFiles::rangeWrites_data() {
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("range");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("requests"); // the write, then the read-back

    // Both ends lie on page boundaries, so no byte of the chip has to be kept and nothing is read
    // before the writes. The read-back still takes the whole 32-byte block at 0.
    QTest::newRow("24:02, whole pages") << "24:02"
                                        << "8:0x17" << 8 << 16 << "S W8+8 W16+8 D S R0 D";
    // Bytes 5 to 24 touch the four pages from 0 to 31. Pages 0 and 24 are covered only in part, so
    // the block that holds them is read twice before the writes to get the bytes to keep.
    QTest::newRow("24:02, both ends inside pages")
        << "24:02"
        << "5+20" << 5 << 20 << "S R0 R0 " + PageWrites(0, 32, 8) + " D S R0 D";
    QTest::newRow("25:080, whole pages") << "25:080"
                                         << "0x40+0x40" << 0x40 << 0x40 << "S W64+32 W96+32 D S R64 R96 D";
    // The range is 0x11 to 0x50, so the pages at 0 and 64 are covered in part and the page at 32
    // in full. Only the blocks at 0 and 64 are read beforehand, each twice in a row, while the
    // read-back goes over all three.
    QTest::newRow("25:080, both ends inside pages")
        << "25:080"
        << "0x11:0x50" << 0x11 << 0x40 << "S R0 R0 R64 R64 " + PageWrites(0, 0x60, 32) + " D S R0 R32 R64 D";
    QTest::newRow("93C:46, whole words") << "93C:46"
                                         << "2+4" << 2 << 4 << "S W2+2 W4+2 D S R0 D";
    // Here the unit of writing is a word of two bytes. Bytes 3 to 6 need the words at 2, 4 and 6,
    // and bytes 2 and 7 come from the chip.
    QTest::newRow("93C:46, odd ends") << "93C:46"
                                      << "3+4" << 3 << 4 << "S R0 R0 W2+2 W4+2 W6+2 D S R0 D";
    // The last of 2048 bytes is 2047, the upper half of the word at 2046. The 32-byte block that
    // holds it begins at 2016. The hexadecimal digits differ in case between the two ends of the
    // range, and both spellings have to be accepted.
    QTest::newRow("93C:86, the last byte")
        << "93C:86"
        << "0x7FF:0x7ff" << 0x7FF << 1 << "S R2016 R2016 W2046+2 D S R2016 D";
}

// The chip changes exactly in the range; the pages the range covers are written whole and read back.
void tst_CliFiles::rangeWrites() {
    // QFETCH looks a column up by the variable's name and type, so both must match the addColumn
    // calls in rangeWrites_data.
    QFETCH(QString, chip);
    QFETCH(QString, range);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, requests);
    const int capacity = capacityOf(chip);
    // The chip and the file get different patterns, so a byte taken from the wrong one shows in
    // the final dump.
    const QByteArray before = Pattern(capacity, 1);
    const QByteArray file = Pattern(capacity, 2);
    const auto simulator = device(chip, before);
    QTemporaryDir dir;
    QVERIFY(WriteFile(dir.filePath("data.bin"), file));

    const CliRun run = runCli({"-c", chip, "write", "--range", range, "data.bin"}, dir.path());

    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray("OK!\n"));
    QCOMPARE(run.err, QByteArray());
    simulator->stop();
    QCOMPARE(RequestScript(simulator->requests()), requests);
    // The whole chip is compared, not only the range: a neighbour byte lost while a partly covered
    // page was rewritten would be found here and nowhere else.
    QCOMPARE(simulator->chipDump(), replaced(before, start, length, file));
}

void tst_CliFiles::eraseAndBlankCheck_data() {
    QTest::addColumn<QStringList>("arguments"); // on a 24:02 chip
    QTest::addColumn<QByteArray>("chip");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("requests");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<QByteArray>("chipAfter");

    const QByteArray chip = Pattern(256, 25);
    // Three chips are built on one another: a full pattern, the same with 0x40 to 0x5F at 0xFF,
    // and that one with a single byte at 0x50 set again. The last differs from a passing blank
    // check by one byte.
    QByteArray erasedInside = chip;
    erasedInside.replace(0x40, 0x20, QByteArray(0x20, '\xFF'));
    QByteArray oneProgrammed = erasedInside;
    oneProgrammed[0x50] = 0x5A;
    // Erasing a range is writing 0xFF into it, so the requests match those of a write to 5+20,
    // with the same double read for the bytes beside the range.
    QTest::newRow("erase, both ends inside pages")
        << QStringList{"erase", "--range", "5+20"} << chip << 0
        << "S R0 R0 " + PageWrites(0, 32, 8) + " D S R0 D" << QByteArray()
        << replaced(chip, 5, 20, QByteArray(256, '\xFF'));
    // With whole pages and --no-verify there is neither a read before nor a read-back, which
    // leaves one session holding the two page writes.
    QTest::newRow("erase --no-verify, whole pages")
        << QStringList{"erase", "--no-verify", "--range", "0x10:0x1F"} << chip << 0 << "S W16+8 W24+8 D"
        << QByteArray() << replaced(chip, 0x10, 0x10, QByteArray(256, '\xFF'));
    QTest::newRow("blank, the range erased, the bytes around it not")
        << QStringList{"blank", "--range", "0x40:0x5F"} << erasedInside << 0 << "S R64 D" << QByteArray()
        << erasedInside;
    // A chip that is not blank gives exit code 1, and the message names the first programmed
    // address, its value and the count. The read is the same single block as in the row above.
    QTest::newRow("blank, one byte inside programmed")
        << QStringList{"blank", "--range", "0x40:0x5F"} << oneProgrammed << 1 << "S R64 D"
        << QByteArray("ormis24-cli: микросхема не стёрта: по адресу 0x0050 байт 0x5a, всего байт не 0xFF: 1.")
        << oneProgrammed;
}

void tst_CliFiles::eraseAndBlankCheck() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, chip);
    QFETCH(int, exitCode);
    QFETCH(QString, requests);
    QFETCH(QByteArray, err);
    QFETCH(QByteArray, chipAfter);
    const auto simulator = device("24:02", chip);
    QTemporaryDir dir;

    const CliRun run = runCli(QStringList{"-c", "24:02"} + arguments, dir.path());

    QCOMPARE(run.exitCode, exitCode);
    // An empty `err` demands that standard error is empty too. Otherwise it is only the beginning
    // of the message, so the text after it may change without touching the rows.
    QVERIFY2(err.isEmpty() ? run.err.isEmpty() : run.err.startsWith(err), run.err.constData());
    simulator->stop();
    QCOMPARE(RequestScript(simulator->requests()), requests);
    QCOMPARE(simulator->chipDump(), chipAfter);
}

// Requests are counted from 1 and the opening S is the first, so the reads begin at 2. With
// request 2 misread, the reads at 2 and 3 differ and the one at 4 agrees with 3, hence three R0
// before the writes.
void tst_CliFiles::unsteadyPageReads_data() {
    QTest::addColumn<QStringList>("flips"); // ormis24-sim options: replies with a bit inverted
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("requests");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<bool>("written");

    // The range 5+20 of a 24:02 chip; request 2 is the first read of the block that holds its pages.
    // The byte at 1 lies outside the range, in its first page: misread, it would go back into the chip
    // wrong, and the read-back, which compares with what was written, would pass.
    QTest::newRow("one read misread")
        << QStringList{"--flip", "2:1"} << 0 << "S R0 R0 R0 " + PageWrites(0, 32, 8) + " D S R0 D"
        << QByteArray() << true;
    // Requests 3 and 5 are misread, so the four reads go good, bad, good, bad. The reads at 2 and
    // 4 are alike, yet a further read follows: a read is compared with the one just before it, not
    // with any earlier one. After the fourth the tool gives up with exit code 1, before any page
    // is written.
    QTest::newRow("every second read misread")
        << QStringList{"--flip", "3:1", "--flip", "5:1"} << 1 << "S R0 R0 R0 R0 D"
        << QByteArray("ormis24-cli: байты страницы рядом с диапазоном читаются по-разному: по адресу 0x0001")
        << false;
    // Request 10 is the read-back's block: the bytes around the range were written too, and are
    // read back with it.
    QTest::newRow("the read-back misread beside the range")
        << QStringList{"--flip", "10:1"} << 1 << "S R0 R0 " + PageWrites(0, 32, 8) + " D S R0 D"
        << QByteArray("ormis24-cli: проверка после записи: Несовпадение по адресу 0x0001") << true;
}

// The chip's own bytes in the pages a range covers in part go back into the chip only when two reads
// agree on them.
void tst_CliFiles::unsteadyPageReads() {
    QFETCH(QStringList, flips);
    QFETCH(int, exitCode);
    QFETCH(QString, requests);
    QFETCH(QByteArray, err);
    // Kept apart from the exit code, because the row with the misread read-back fails with 1
    // although the chip holds the right bytes. There S is request 1, the two reads 2 and 3, the
    // four writes 4 to 7, D and S 8 and 9, and the read-back 10.
    QFETCH(bool, written);
    const QByteArray before = Pattern(256, 23);
    const QByteArray file = Pattern(256, 24);
    const auto simulator = device("24:02", before, 1, flips);
    QTemporaryDir dir;
    QVERIFY(WriteFile(dir.filePath("data.bin"), file));

    const CliRun run = runCli({"-c", "24:02", "write", "--range", "5+20", "data.bin"}, dir.path());

    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(err.isEmpty() ? run.err.isEmpty() : run.err.startsWith(err), run.err.constData());
    simulator->stop();
    QCOMPARE(RequestScript(simulator->requests()), requests);
    QCOMPARE(simulator->chipDump(), written ? replaced(before, 5, 20, file) : before);
}

void tst_CliFiles::rangeReads_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("requests");
    QTest::addColumn<int>("format"); // FileFormat the file is read back in

    const int bin = int(FileFormat::PlainBinary);
    const int hex = int(FileFormat::IntelHex);
    const int srec = int(FileFormat::MotorolaSRecord);
    // A 24:02 chip, its blocks of 32 bytes.
    QTest::newRow("binary, one block")
        << "part.bin" << QStringList{"--range", "5+20"} << 5 << 20 << "S R0 D" << bin;
    // 0x1F to 0x40 is 34 bytes, with one byte in the first block, 32 in the second and one in the
    // third. --twice goes over the whole range and then over it again, rather than reading each
    // block twice in a row as a write does for the pages it covers in part.
    QTest::newRow("binary, three blocks, twice")
        << "part.bin" << QStringList{"--range", "0x1F:0x40", "--twice"} << 0x1F << 0x22
        << "S R0 R32 R64 R0 R32 R64 D" << bin;
    // The range begins and ends in the middle of a block, so 32 bytes cost two block reads, 0 to
    // 31 and 32 to 63.
    QTest::newRow("Intel HEX") << "part.hex" << QStringList{"--range", "0x10:0x2F"} << 0x10 << 0x20
                               << "S R0 R32 D" << hex;
    QTest::newRow("S-records by the name")
        << "part.s19" << QStringList{"--range", "0xF0+16"} << 0xF0 << 16 << "S R224 D" << srec;
    // The name .dat is given with -f srec, and the file must come out as S-records. The range is
    // the last byte of the chip, 0xFF, in the block at 224.
    QTest::newRow("S-records by -f") << "part.dat" << QStringList{"--range", "0xFF+1", "-f", "srec"} << 0xFF
                                     << 1 << "S R224 D" << srec;
    // A range over all 256 bytes reads the eight blocks in order, 0 to 224.
    QTest::newRow("the whole chip as a range") << "all.mot" << QStringList{"--range", "0:255"} << 0 << 256
                                               << "S R0 R32 R64 R96 R128 R160 R192 R224 D" << srec;
    QTest::newRow("standard output, Intel HEX")
        << "-" << QStringList{"--range", "0x42+3", "-f", "hex"} << 0x42 << 3 << "S R64 D" << hex;
}

// The file holds the range's bytes and nothing else: a binary file those bytes alone, Intel HEX and
// S-records at their own addresses, as a load of the file shows.
void tst_CliFiles::rangeReads() {
    QFETCH(QString, name);
    QFETCH(QStringList, arguments);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, requests);
    QFETCH(int, format);
    const QByteArray chip = Pattern(256, 3);
    const auto simulator = device("24:02", chip);
    QTemporaryDir dir;

    const CliRun run = runCli(QStringList{"-c", "24:02", "read", name} + arguments, dir.path());

    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());
    const QString path = dir.filePath(name == "-" ? "out" : name);
    // Standard output is saved to a file first, so that the same checks serve both ways of
    // reading.
    if (name == "-")
        QVERIFY(WriteFile(path, run.out));
    const QByteArray bytes = chip.mid(start, length);
    if (format == int(FileFormat::PlainBinary)) {
        // A binary file carries no addresses, so its first byte is the one at `start`. For 5+20
        // the file is 20 bytes long, though the whole block was read.
        QCOMPARE(ReadFile(path), bytes);
    } else {
        MemoryImage image;
        QCOMPARE(LoadDataFile(image, path, FileFormat(format)).kind, ChoiceKind::Loaded);
        // The length of a loaded image counts from address 0 to the end of the last record, not
        // the number of bytes in the file. For 0x42+3 it is 0x45, though only three bytes were
        // read.
        QCOMPARE(image.ImageLength, std::uint32_t(start + length));
        // The expected image is erased everywhere but in the range, so a record with the chip's
        // neighbouring bytes would show up here.
        COMPARE_IMAGE(image.Image, image_test::ErasedWith({{start, bytes}}));
    }
    simulator->stop();
    QCOMPARE(RequestScript(simulator->requests()), requests);
    // A read must leave the chip as it was.
    QCOMPARE(simulator->chipDump(), chip);
}

void tst_CliFiles::rangeCompares_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("changed"); // where the chip differs from the file
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("err");

    QTest::newRow("a difference inside")
        << QStringList{"--range", "0x10:0x1F"} << 0x15 << 1 << QByteArray("Несовпадение по адресу 0x0015");
    // 0x20 is the first address after 0x1F. An end taken one too far would report a difference
    // here.
    QTest::newRow("a difference just outside")
        << QStringList{"--range", "0x10:0x1F"} << 0x20 << 0 << QByteArray();
    // 0x0F is the last address before the range. With --all the differences outside must stay out
    // of the count as well as out of the message.
    QTest::newRow("a difference before, every difference counted")
        << QStringList{"--range", "0x10+16", "--all"} << 0x0F << 0 << QByteArray();
    // A binary file placed at its offset: its first byte is the chip's 0x80.
    QTest::newRow("at an offset, a difference inside")
        << QStringList{"--offset", "0x80"} << 0x83 << 1 << QByteArray("Несовпадение по адресу 0x0083");
    // Without a range the file itself sets the limits: 128 bytes from 0x80 cover 0x80 to 0xFF, so
    // a difference at 0x7F is not looked at.
    QTest::newRow("at an offset, a difference before")
        << QStringList{"--offset", "0x80"} << 0x7F << 0 << QByteArray();
}

void tst_CliFiles::rangeCompares() {
    QFETCH(QStringList, arguments);
    QFETCH(int, changed);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, err);
    const QByteArray file = Pattern(256, 4);
    QByteArray chip = file;
    // The rows with --offset need another layout, in which the file is only the first 128 bytes of
    // the pattern and the chip holds them in its upper half. The lower half is filled with 0x11,
    // so a compare that ignored the offset would fail.
    const bool offset = arguments.contains("--offset");
    if (offset)
        chip = QByteArray(0x80, '\x11') + file.left(0x80);
    // Inverting the byte makes it differ from the file whatever value the pattern has there.
    chip[changed] = static_cast<char>(~chip[changed]);
    const auto simulator = device("24:02", chip);
    QTemporaryDir dir;
    QVERIFY(WriteFile(dir.filePath("data.bin"), offset ? file.left(0x80) : file));

    const CliRun run = runCli(QStringList{"-c", "24:02", "compare", "data.bin"} + arguments, dir.path());

    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(err.isEmpty() ? run.err.isEmpty() : run.err.contains(err), run.err.constData());
}

void tst_CliFiles::refusedBeforeAnythingIsSent_data() {
    QTest::addColumn<QStringList>("arguments"); // on a 24:02 chip
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("said");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("name"); // of the file

    // The file is 32 bytes long, so without an offset it covers 0x00 to 0x1F. The rows about
    // ranges and offsets below depend on this size.
    const QByteArray file = Pattern(32, 5);
    // A complete Intel HEX file with one data byte, 0x41 at address 0. Its checksum is right, so
    // the refusal can only come from --offset.
    const QByteArray hex(":0100000041BE\r\n:00000001FF\r\n");
    // 0xF0 + 0x11 is 0x101, so the last byte would be at 0x100, one past the end of the chip.
    QTest::newRow("past the chip") << QStringList{"write", "--range", "0xF0+0x11", "data.bin"} << file
                                   << "диапазон «0xF0+0x11» выходит за микросхему: в ней 256 байт, адреса "
                                      "0x0000–0x00ff."
                                   << 2 << QStringLiteral("data.bin");
    QTest::newRow("empty") << QStringList{"read", "--range", "0x10+0", "out.bin"} << file
                           << "диапазон «0x10+0» пуст: длина должна быть больше 0." << 2
                           << QStringLiteral("data.bin");
    QTest::newRow("reversed") << QStringList{"blank", "--range", "0x20:0x10"} << file
                              << "в диапазоне «0x20:0x10» конец меньше начала: нужно НАЧАЛО:КОНЕЦ." << 2
                              << QStringLiteral("data.bin");
    QTest::newRow("not a range") << QStringList{"erase", "--range", "0x10-0x20"} << file
                                 << "неверный диапазон «0x10-0x20»: нужно НАЧАЛО:КОНЕЦ (конец входит) или "
                                    "НАЧАЛО+ДЛИНА, числа десятичные или 0x…"
                                 << 2 << QStringLiteral("data.bin");
    QTest::newRow("--range with info")
        << QStringList{"info", "--range", "0:1"} << file << "параметр --range не подходит к команде info."
        << 2 << QStringLiteral("data.bin");
    QTest::newRow("--offset with read")
        << QStringList{"read", "--offset", "16", "out.bin"} << file
        << "параметр --offset не подходит к команде read." << 2 << QStringLiteral("data.bin");
    QTest::newRow("--offset not a number")
        << QStringList{"write", "--offset", "0x", "data.bin"} << file
        << "неверное смещение «0x»: нужно число, десятичное или 0x…" << 2 << QStringLiteral("data.bin");
    QTest::newRow("--offset past the chip")
        << QStringList{"write", "--offset", "0x100", "data.bin"} << file
        << "смещение «0x100» за концом микросхемы: в ней 256 байт, адреса "
           "0x0000–0x00ff."
        << 2 << QStringLiteral("data.bin");
    QTest::newRow("--offset with -f hex")
        << QStringList{"write", "--offset", "16", "-f", "hex", "data.bin"} << hex
        << "--offset — только для двоичного файла: в Intel HEX и S-record адрес стоит в каждой записи." << 2
        << QStringLiteral("data.bin");
    // The name ends in .orig and no -f is given, so the format is told from the content. The
    // refusal has to come after that, not only when the format is named on the command line.
    QTest::newRow("--offset with Intel HEX by the content")
        << QStringList{"write", "--offset", "16", "data.bin.orig"} << hex
        << "--offset — только для двоичного файла: в Intel HEX и S-record адрес стоит в каждой записи." << 2
        << QStringLiteral("data.bin.orig");
    // The offset itself is inside the chip, but 32 bytes from 0xF0 end at 0x10F. This is a
    // different check from the one for an offset that is already past the end.
    QTest::newRow("a file at an offset past the end")
        << QStringList{"write", "--offset", "0xF0", "data.bin"} << file
        << "файл ложится на адреса 0x00f0–0x010f, за конец микросхемы: в ней 256 байт, адреса 0x0000–0x00ff."
        << 2 << QStringLiteral("data.bin");
    // The file ends at 0x1F and the range begins at 0x80. The run is refused instead of ending as
    // a comparison that found nothing wrong.
    QTest::newRow("no byte of the file in the range")
        << QStringList{"compare", "--range", "0x80+16", "data.bin"} << file
        << "в диапазоне 0x0080–0x008f нет ни одного байта файла data.bin: файл даёт 0x0000–0x001f. Двоичный "
           "файл ложится с адреса --offset (по умолчанию 0)."
        << 2 << QStringLiteral("data.bin");
    QTest::newRow("an empty file at an offset")
        << QStringList{"write", "--offset", "8", "data.bin"} << QByteArray()
        << "в файле data.bin нет ни одного байта данных." << 2 << QStringLiteral("data.bin");
    // 4+8 is a whole page in length but lies across two, 4 to 11. The length being a multiple of 8
    // is not enough: both ends must be on a boundary.
    QTest::newRow("--no-verify, a range inside pages")
        << QStringList{"write", "--no-verify", "--range", "4+8", "data.bin"} << file
        << "с --no-verify диапазон должен начинаться и кончаться на границе страницы (8 байт), а "
           "0x0004–0x000b "
           "— нет"
        << 2 << QStringLiteral("data.bin");
    // The range that is checked here comes from the file: 32 bytes from 4 end at 0x23, inside a
    // page.
    QTest::newRow("--no-verify, a file at an offset inside a page")
        << QStringList{"write", "--no-verify", "--offset", "4", "data.bin"} << file
        << "с --no-verify диапазон должен начинаться и кончаться на границе страницы (8 байт), а "
           "0x0004–0x0023 "
           "— нет"
        << 2 << QStringLiteral("data.bin");
    QTest::newRow("erase --no-verify, inside a page")
        << QStringList{"erase", "--no-verify", "--range", "9:9"} << file
        << "с --no-verify диапазон должен начинаться и кончаться на границе страницы" << 2
        << QStringLiteral("data.bin");
    // The number takes four bytes from 0x16, which is 22 to 25, and the range 0x10+8 ends at 23.
    // Two of the four would fall outside. The case also shows that numbers.txt is not made when
    // the run is refused.
    QTest::newRow("a serial number outside the range")
        << QStringList{"write",          "--range", "0x10+8",        "--serial",    "0x16:le:4",
                       "--serial-start", "1",       "--serial-file", "numbers.txt", "data.bin"}
        << file << "--serial: поле номера на адресах 22–25 лежит не целиком в записываемом диапазоне" << 2
        << QStringLiteral("data.bin");
    QTest::newRow("a format unknown")
        << QStringList{"write", "-f", "s19", "data.bin"} << file
        << "неизвестный формат «s19»: нужно hex, srec или bin." << 2 << QStringLiteral("data.bin");
    // A binary file whose name tells no format and which begins like Intel HEX.
    QTest::newRow("binary that looks like Intel HEX")
        << QStringList{"write", "fw.img"} << QByteArray(":\x01\x02\x03\r\n\xFF")
        << "fw.img: Ошибка 2 в строке 1!" << 3 << "fw.img";
    // Files the reader refuses: the code and the line.
    QTest::newRow("S-records, a wrong checksum on line 2")
        << QStringList{"write", "fw.s19"}
        << QByteArray("S00600004844521B\r\nS1050000414278\r\nS9030000FC\r\n")
        << "fw.s19: Ошибка 3 в строке 2 (S-record): неверная контрольная сумма записи." << 3 << "fw.s19";
    QTest::newRow("S-records with no end, told by the content")
        << QStringList{"write", "fw.img"} << QByteArray("S1050000414277\n")
        << "fw.img: Ошибка 5 в строке 2 (S-record): нет записи конца S7, S8 или S9." << 3 << "fw.img";
    // The S2 record has address 0x10000, the first one beyond 64 KiB. The range 0:0xFF does not
    // reach it, but the file is refused as a whole before the range matters.
    QTest::newRow("S-records past 64 KiB, in a range")
        << QStringList{"write", "--range", "0:0xFF", "fw.mot"}
        << QByteArray("S206010000414275\nS804000000FB\n")
        << "fw.mot: Ошибка 7 в строке 1 (S-record): данные по адресу больше FFFF, за пределами 64 КиБ." << 3
        << "fw.mot";
}

// A usage error (exit 2) or a file refused (exit 3), said on standard error, and the programmer is
// never asked anything.
void tst_CliFiles::refusedBeforeAnythingIsSent() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, file);
    QFETCH(QString, said);
    QFETCH(int, exitCode);
    QFETCH(QString, name);
    const QByteArray chip = Pattern(256, 6);
    const auto simulator = device("24:02", chip);
    QTemporaryDir dir;
    QVERIFY(WriteFile(dir.filePath(name), file));

    const CliRun run = runCli(QStringList{"-c", "24:02"} + arguments, dir.path());

    QCOMPARE(run.exitCode, exitCode);
    const QString err = QString::fromLocal8Bit(run.err);
    // Only the beginning is compared, so a row may give part of a long message, as the one for
    // erase --no-verify does.
    QVERIFY2(err.startsWith("ormis24-cli: " + said), qPrintable(err));
    QCOMPARE(run.out, QByteArray());
    simulator->stop();
    // The list is empty altogether, so a refused command must not even open a session with the
    // programmer.
    QCOMPARE(simulator->requests(), QList<QByteArray>());
    QCOMPARE(simulator->chipDump(), chip);
    // Nothing was made: no file read into, no numbers file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
}

// A binary file at an offset is written where it lies, and nowhere else; --json and the log name
// the range.
void tst_CliFiles::offsetWrite() {
    const QByteArray before = Pattern(2048, 7);
    // 13 bytes from 0x7F3 end at 0x7FF, the last address of a 2048-byte chip, so the case also
    // tests a file that fits exactly.
    const QByteArray part = Pattern(13, 8);
    const auto simulator = device("24:16", before);
    QTemporaryDir dir;
    QVERIFY(WriteFile(dir.filePath("part.bin"), part));

    const CliRun run =
        runCli({"-c", "24:16", "write", "--offset", "0x7F3", "--json", "--log", "bench.log", "part.bin"},
               dir.path());

    QCOMPARE(run.exitCode, 0);
    const QJsonObject json = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(json["first"].toInt(), 0x7F3);
    QCOMPARE(json["bytes"].toInt(), 13);
    QCOMPARE(json["result"].toString(), QStringLiteral("done"));
    const QList<QByteArray> fields = ReadFile(dir.filePath("bench.log")).trimmed().split('\t');
    QVERIFY2(fields.contains("range=0x07f3:0x07ff"), ReadFile(dir.filePath("bench.log")).constData());
    // The hash in the log is that of the file's 13 bytes, not of the 16-byte page that was written
    // with them.
    QCOMPARE(fields[6], QCryptographicHash::hash(part, QCryptographicHash::Sha256).toHex());
    simulator->stop();
    // The log names the programmer, who is asked first. The page 0x7F0 holds three bytes below the
    // file: it is read, and written back with them.
    QCOMPARE(RequestScript(simulator->requests()), QStringLiteral("I E S R2016 R2016 W2032+16 D S R2016 D"));
    // Nothing comes after `part`, because it reaches the end of the chip.
    QCOMPARE(simulator->chipDump(), before.left(0x7F3) + part);
}

// The number goes into the range it lies in, the rest of the range from the file, the rest of the
// chip as it was; the numbers file records it used.
void tst_CliFiles::serialNumberInARange() {
    const QByteArray before = Pattern(256, 9);
    const QByteArray file = Pattern(256, 10);
    const auto simulator = device("24:02", before);
    QTemporaryDir dir;
    QVERIFY(WriteFile(dir.filePath("data.bin"), file));

    const CliRun run = runCli({"-c", "24:02", "write", "--range", "0x1C+8", "--serial", "0x20:be:2",
                               "--serial-start", "0x1234", "--serial-file", "numbers.txt", "data.bin"},
                              dir.path());

    QCOMPARE(run.exitCode, 0);
    simulator->stop();
    // The range is 0x1C to 0x23 and the number takes 0x20 and 0x21 inside it, so it is laid over
    // the file's bytes, not beside them. Big-endian 0x1234 puts 0x12 at the lower address; swapped
    // bytes would fail the comparison.
    QByteArray expected = replaced(before, 0x1C, 8, file);
    expected.replace(0x20, 2, QByteArray::fromHex("1234"));
    QCOMPARE(simulator->chipDump(), expected);
    // The numbers file holds the number in decimal: 0x1234 is 4660.
    QVERIFY(ReadFile(dir.filePath("numbers.txt")).contains("4660\tused"));
}

// Each station writes the range on its chip, and reads it into a file of its own.
void tst_CliFiles::rangeOnStations() {
    const QByteArray first = Pattern(128, 11);
    const QByteArray second = Pattern(128, 12);
    const QByteArray file = Pattern(128, 13);
    // The two simulators need different ports and different serial numbers. The ports tell the
    // tool which stations to use, and the serial numbers go into the names of the files read.
    const auto one = device("24:01", first, 1, {"--serial", "0000000A"});
    const auto two = device("24:01", second, 2, {"--serial", "0000000B"});
    QTemporaryDir dir;
    QVERIFY(WriteFile(dir.filePath("data.bin"), file));

    const CliRun written = runCli(
        {"-p", "COM1", "-p", "COM2", "-c", "24:01", "write", "--range", "0x23+3", "data.bin"}, dir.path());
    QCOMPARE(written.exitCode, 0);
    // The read takes 0x20 to 0x27, wider than the three bytes written at 0x23. Each file therefore
    // holds the common bytes together with bytes that only its own chip has, and mixed-up stations
    // would show.
    const CliRun read = runCli(
        {"-p", "COM1", "-p", "COM2", "-c", "24:01", "read", "--range", "0x20+8", "part.bin"}, dir.path());
    QCOMPARE(read.exitCode, 0);

    one->stop();
    two->stop();
    QCOMPARE(one->chipDump(), replaced(first, 0x23, 3, file));
    QCOMPARE(two->chipDump(), replaced(second, 0x23, 3, file));
    // The serial number given as 0000000A appears in lower case in the file name.
    QCOMPARE(ReadFile(dir.filePath("part-0000000a.bin")), replaced(first, 0x23, 3, file).mid(0x20, 8));
    QCOMPARE(ReadFile(dir.filePath("part-0000000b.bin")), replaced(second, 0x23, 3, file).mid(0x20, 8));
}

// A production run writes the range on chip after chip, each keeping its own bytes outside it.
void tst_CliFiles::rangeChipAfterChip() {
    // The two chips hold different patterns, so bytes kept from the first chip and written into
    // the second would be noticed.
    const QByteArray first = Pattern(128, 14);
    const QByteArray second = Pattern(128, 15);
    const QByteArray file = Pattern(128, 16);
    SimulatorProcess simulator({"--chip", "24:01"});
    simulator.enableControl();
    simulator.setMemory(first);
    QVERIFY(simulator.start());
    QTemporaryDir dir;
    QVERIFY(WriteFile(dir.filePath("data.bin"), file));
    QVERIFY(WriteFile(dir.filePath("second.bin"), second));

    QProcess cli;
    startCli(cli, {"-c", "24:01", "write", "--repeat", "--range", "0x7E:0x7F", "data.bin"}, dir.path());
    QVERIFY(cli.waitForStarted());
    QByteArray err;
    // All the waits share one `err`, and `n` counts how often the text has been said in the whole
    // run. That is why the second request to take the chip out is waited for with 2.
    const auto waitFor = [&](const QString &text, int n) { return waitUntilSaid(cli, err, text, n); };
    // The tool asks for the chip to be taken out once it has finished with it. Removing it earlier
    // would interrupt the write.
    QVERIFY(waitFor("извлеките микросхему", 1));
    QVERIFY(simulator.control("remove"));
    QVERIFY(waitFor("установите следующую микросхему", 1));
    QVERIFY(simulator.control("insert " + dir.filePath("second.bin")));
    // The second request means that the second chip is written too. Only then is SIGINT sent, so
    // the signal ends the wait for another chip and not a write, and the exit code is 0.
    QVERIFY(waitFor("извлеките микросхему", 2));
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    QVERIFY(cli.waitForFinished(10000));

    QCOMPARE(cli.exitCode(), 0);
    // The first chip is no longer in the simulator, so its content comes from the record of
    // removed chips. The second was never taken out and is read with chipDump().
    QCOMPARE(simulator.removedChipDump(1), replaced(first, 0x7E, 2, file));
    simulator.stop();
    QCOMPARE(simulator.chipDump(), replaced(second, 0x7E, 2, file));
}

void tst_CliFiles::textFilesWritten_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("srecCat"); // srec_cat's format and options for the file it makes
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("S1 and S9, by the name .s19") << "fw.s19" << QStringList{"-motorola"} << QStringList{};
    // Three address bytes give S2 records, although the addresses of an 8192-byte file would fit
    // in two. The start address in the end record must not reach the chip as data.
    QTest::newRow("S2 and S8 with a start address, by the name .s28")
        << "fw.s28" << QStringList{"-motorola", "-address-length=3", "-execution-start-address=0x100"}
        << QStringList{};
    QTest::newRow("S3, by the name .srec")
        << "fw.srec" << QStringList{"-motorola", "-address-length=4"} << QStringList{};
    // Without the header the file begins straight with a data record, and .img tells no format.
    // S-records have to be recognised even without an S0 line.
    QTest::newRow("by the content, without a header")
        << "fw.img" << QStringList{"-motorola", "-disable=header"} << QStringList{};
    // The name says binary and -f says S-records: -f must win, or the text of the file would be
    // written.
    QTest::newRow("by -f srec") << "fw.bin" << QStringList{"-motorola"} << QStringList{"-f", "srec"};
    // The range applies to the addresses in the records. The chip gets the file's bytes from
    // 0x1000 to 0x10FF, not its first 256.
    QTest::newRow("in a range by the content")
        << "fw" << QStringList{"-motorola"} << QStringList{"--range", "0x1000+0x100"};
    // Before, a name other than .hex and .ihx was binary: the text went into the chip.
    QTest::newRow("Intel HEX by the content")
        << "fw.txt" << QStringList{"-intel", "-address-length=2"} << QStringList{};
}

// What srec_cat makes of the bytes goes into the chip, in the format the name, -f or the content
// tells; the read-back verifies it.
void tst_CliFiles::textFilesWritten() {
    QFETCH(QString, name);
    QFETCH(QStringList, srecCat);
    QFETCH(QStringList, arguments);
    // A missing srec_cat fails the case instead of skipping it, so a machine without it cannot
    // pass by leaving these checks out.
    QVERIFY2(!Tool("srec_cat").isEmpty(), "srec_cat not found: install srecord (tools/install-deps.sh)");
    const QByteArray before = Pattern(8192, 17);
    const QByteArray bytes = Pattern(8192, 18);
    QTemporaryDir dir;
    QVERIFY(WriteFile(dir.filePath("raw.bin"), bytes));
    QCOMPARE(RunTool("srec_cat",
                     QStringList{dir.filePath("raw.bin"), "-binary", "-o", dir.filePath(name)} + srecCat),
             0);
    const auto simulator = device("24:64", before);

    // No -c is given here, unlike in the other cases, so the run also depends on the chip type
    // that the tool takes without it, which has to suit the 24:64 in the simulator.
    const CliRun run = runCli(QStringList{"write", name} + arguments, dir.path());

    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());
    simulator->stop();
    // Without a range the file fills all 8192 bytes, so nothing of `before` may remain.
    QCOMPARE(simulator->chipDump(),
             arguments.contains("--range") ? replaced(before, 0x1000, 0x100, bytes) : bytes);
}

// A chip read into S-records: srec_cat takes the file without a warning and finds the chip's bytes in
// it, the same data as in the file srec_cat makes of those bytes.
void tst_CliFiles::srecordReadAsSrecCatHasIt() {
    QVERIFY2(!Tool("srec_cat").isEmpty() && !Tool("srec_cmp").isEmpty(),
             "srec_cat not found: install srecord (tools/install-deps.sh)");
    const QByteArray chip = Pattern(4096, 19);
    const auto simulator = device("24:32", chip);
    QTemporaryDir dir;

    const CliRun run = runCli({"-c", "24:32", "read", "chip.s19"}, dir.path());

    QCOMPARE(run.exitCode, 0);
    QVERIFY(WriteFile(dir.filePath("chip.bin"), chip));
    QByteArray warnings;
    QCOMPARE(RunTool("srec_cat",
                     {dir.filePath("chip.s19"), "-motorola", "-o", dir.filePath("back.bin"), "-binary"},
                     &warnings),
             0);
    // srec_cat can exit with 0 and still complain, so its output has to be empty as well.
    QCOMPARE(warnings, QByteArray());
    QCOMPARE(ReadFile(dir.filePath("back.bin")), chip);
    QCOMPARE(RunTool("srec_cat",
                     {dir.filePath("chip.bin"), "-binary", "-o", dir.filePath("theirs.s19"), "-motorola"}),
             0);
    // srec_cmp compares the data and not the text, so the two files may differ in header or record
    // length and still count as equal.
    QCOMPARE(
        RunTool("srec_cmp", {dir.filePath("chip.s19"), "-motorola", dir.filePath("theirs.s19"), "-motorola"}),
        0);
}

void tst_CliFiles::roundTripsThroughChips_data() {
    QTest::addColumn<QByteArray>("image");
    QTest::newRow("full, 64 KiB") << Pattern(0x10000, 20);
    QTest::newRow("sparse, 64 KiB") << image_test::SparseBytes();
}

// Binary to S-records to binary, and Intel HEX to S-records to Intel HEX, byte for byte, through two
// chips: a binary file written into the first, read as S-records, those written into the second,
// which is read as binary and as Intel HEX.
void tst_CliFiles::roundTripsThroughChips() {
    QFETCH(QByteArray, image);
    QTemporaryDir dir;
    QVERIFY(WriteFile(dir.filePath("image.bin"), image));
    {
        // The inner block destroys this simulator before the next one starts, as both use COM1.
        // The chip starts with a pattern of its own, so an image that was not written would not
        // pass for one that was.
        const auto first = device("24:512", Pattern(0x10000, 21));
        QCOMPARE(runCli({"-c", "24:512", "write", "image.bin"}, dir.path()).exitCode, 0);
        QCOMPARE(runCli({"-c", "24:512", "read", "image.hex"}, dir.path()).exitCode, 0);
        QCOMPARE(runCli({"-c", "24:512", "read", "image.s37", "-f", "srec"}, dir.path()).exitCode, 0);
    }
    const auto second = device("24:512", Pattern(0x10000, 22));
    // --no-verify is allowed because the file covers the whole chip, and so whole pages. The reads
    // that follow take the place of the read-back.
    QCOMPARE(runCli({"-c", "24:512", "write", "--no-verify", "image.s37"}, dir.path()).exitCode, 0);
    QCOMPARE(runCli({"-c", "24:512", "read", "back.bin"}, dir.path()).exitCode, 0);
    QCOMPARE(runCli({"-c", "24:512", "read", "back.hex"}, dir.path()).exitCode, 0);
    QCOMPARE(ReadFile(dir.filePath("back.bin")), image);
    const QByteArray hex = ReadFile(dir.filePath("image.hex"));
    // The size follows from the format: 65536 bytes make 4096 records of 16. Each is 43 characters
    // plus CR and LF, 45 in all, which gives 184320, and the end record adds 13. The sparse image
    // has the same size, so erased stretches are written out and not left out.
    QCOMPARE(hex.size(), 184333);
    QCOMPARE(ReadFile(dir.filePath("back.hex")), hex);
}

// No window is opened, so the tests run without a display. The class is declared in a .cpp file,
// so the output of moc has to be included below for Q_OBJECT to link.
QTEST_GUILESS_MAIN(tst_CliFiles)
#include "tst_cli_files.moc"
