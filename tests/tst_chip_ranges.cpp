/*
 * Checks the parsing of address ranges and the operations that take one, against chips simulated
 * in memory. Qt Test runs a test once for each row of the table its _data slot builds. For the
 * operations, a row's chip name and content go into a MemoryRig, load() gives it the file image,
 * and then the write, read or compare runs. Afterwards RequestScript turns the port's request log
 * into a short text, in which R and W carry an address and W a byte count too, and this is
 * compared with the row's. The image has to be loaded before a write or compare, which take their
 * bytes from it.
 */
#include "image/address_range.h"
#include "link/programmer_link.h"
#include "operations/chip_operations.h"
#include "tests/support/image_test_support.h"
#include "tests/support/memory_rig.h"
#include "tests/support/request_script.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Write, Read and Compare of an address range, in process: the simulator's device behind a port in
// memory. Each case checks the requests the device received, in order and with their byte counts,
// the chip's content afterwards and what the operation answered.
class tst_ChipRanges : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds a test's table by its name with _data added, so the two names have to be
    // changed together.
    void parse_data();
    void parse();
    void writes_data();
    void writes();
    void writeFailures_data();
    void writeFailures();
    void reads_data();
    void reads();
    void compares_data();
    void compares();
    void rangesOffTheChipRefused_data();
    void rangesOffTheChipRefused();
};

namespace {

using image_test::Pattern;

} // namespace

// QTest::addColumn and QFETCH keep a row's values in QVariant form, which needs these types
// registered. The macro has to stand at global scope, ahead of the tables that use the types.
Q_DECLARE_METATYPE(AddressRange)
Q_DECLARE_METATYPE(RangeProblem)
Q_DECLARE_METATYPE(FileFormat)

void tst_ChipRanges::parse_data() {
    // The number after a colon is the last address, inclusive, while the expected range is a start
    // and a length: 100:199 gives 199 - 100 + 1 = 100 bytes from 100. In rows with a problem the
    // range is a filler that parse() does not compare.
    QTest::addColumn<QString>("text");
    QTest::addColumn<RangeProblem>("problem");
    QTest::addColumn<AddressRange>("range");
    const RangeProblem none = RangeProblem::None;
    // Against a chip of 8 KiB.
    QTest::newRow("start:end, decimal") << "100:199" << none << AddressRange{100, 100};
    QTest::newRow("start:end, hex in either case") << "0x1F0:0X1ff" << none << AddressRange{0x1F0, 16};
    QTest::newRow("start+length") << "0x100+256" << none << AddressRange{0x100, 256};
    QTest::newRow("one byte") << "7:7" << none << AddressRange{7, 1};
    QTest::newRow("the whole chip") << "0:0x1FFF" << none << AddressRange{0, 8192};
    QTest::newRow("the last byte") << "8191+1" << none << AddressRange{8191, 1};
    QTest::newRow("empty text") << "" << RangeProblem::Syntax << AddressRange{};
    QTest::newRow("a start alone") << "0x100" << RangeProblem::Syntax << AddressRange{};
    QTest::newRow("no end") << "0x100:" << RangeProblem::Syntax << AddressRange{};
    QTest::newRow("no start") << "+16" << RangeProblem::Syntax << AddressRange{};
    QTest::newRow("three parts") << "1:2:3" << RangeProblem::Syntax << AddressRange{};
    QTest::newRow("both forms") << "1+2:3" << RangeProblem::Syntax << AddressRange{};
    QTest::newRow("a sign") << "-1:5" << RangeProblem::Syntax << AddressRange{};
    QTest::newRow("a blank") << " 1:5" << RangeProblem::Syntax << AddressRange{};
    QTest::newRow("hex without 0x") << "1F0:1FF" << RangeProblem::Syntax << AddressRange{};
    QTest::newRow("0x alone") << "0x:5" << RangeProblem::Syntax << AddressRange{};
    QTest::newRow("length 0") << "0x100+0" << RangeProblem::Empty << AddressRange{};
    // By arithmetic the length would be 0x1FF - 0x200 + 1 = 0, yet the answer wanted is Reversed
    // and not Empty, so the order of the ends has to be tested before the length.
    QTest::newRow("end below start") << "0x200:0x1FF" << RangeProblem::Reversed << AddressRange{};
    QTest::newRow("one past the chip") << "0x1F00:0x2000" << RangeProblem::PastChip << AddressRange{};
    QTest::newRow("starting past the chip") << "0x2000+1" << RangeProblem::PastChip << AddressRange{};
    // A length of 8192 fits the chip by itself, but from address 1 it ends one byte past 8191, so
    // start and length have to be judged together.
    QTest::newRow("a length past the chip") << "1+8192" << RangeProblem::PastChip << AddressRange{};
    // Cut to 32 bits this start would become 0 and the range would pass as the chip's first byte.
    QTest::newRow("past 32 bits") << "0x100000000+1" << RangeProblem::PastChip << AddressRange{};
    // In 64 bits end - start + 1 wraps to 0 here, so the end has to be held against the chip
    // before a length is computed.
    QTest::newRow("an end of 64 bits") << "0:0xFFFFFFFFFFFFFFFF" << RangeProblem::PastChip << AddressRange{};
    QTest::newRow("a length past 64 bits")
        << "1+0xFFFFFFFFFFFFFFFF" << RangeProblem::PastChip << AddressRange{};
    // 2 to the power 64, the first number 64 bits cannot hold. It is well formed, so it counts as
    // past the chip and not as a syntax error.
    QTest::newRow("a number past 64 bits")
        << "0:18446744073709551616" << RangeProblem::PastChip << AddressRange{};
}

void tst_ChipRanges::parse() {
    QFETCH(QString, text);
    QFETCH(RangeProblem, problem);
    QFETCH(AddressRange, range);
    const RangeParse parse = ParseAddressRange(text, 8192);
    QCOMPARE(parse.problem, problem);
    if (problem == RangeProblem::None) {
        QCOMPARE(parse.range.start, range.start);
        QCOMPARE(parse.range.length, range.length);
    }
}

void tst_ChipRanges::writes_data() {
    QTest::addColumn<QString>("chip");
    QTest::addColumn<AddressRange>("range");
    QTest::addColumn<QString>("requests");

    // Pages are 8 bytes on this chip and block reads 32. A range of whole pages needs no reading.
    // A page covered in part does, as pages are written whole and the bytes beside the range must
    // go back as they were. Such a block shows as two R requests in a row.
    QTest::newRow("24:02, whole pages") << "24:02" << AddressRange{8, 16} << "S W8+8 W16+8 D";
    QTest::newRow("24:02, inside one page") << "24:02" << AddressRange{0x21, 3} << "S R32 R32 W32+8 D";
    // Both ends inside pages of the same block: it is read once.
    QTest::newRow("24:02, both ends inside pages")
        << "24:02" << AddressRange{5, 20} << "S R0 R0 " + PageWrites(0, 32, 8) + " D";
    // Bytes 0x1E to 0x41: the first page starts at 0x18 in block 0, the last at 0x40 in block 64.
    // The block at 32 between them is covered completely and is not read.
    QTest::newRow("24:02, ends in two blocks")
        << "24:02" << AddressRange{0x1E, 0x24} << "S R0 R0 R64 R64 " + PageWrites(0x18, 0x48, 8) + " D";
    QTest::newRow("24:02, the start on a page, the end inside one")
        << "24:02" << AddressRange{0x40, 9} << "S R64 R64 W64+8 W72+8 D";
    // The range ends at 0x10000, which 16 bits cannot hold. The page of 0xFFFF starts at 65504, as
    // pages are 32 bytes here.
    QTest::newRow("24:512, the last byte of 64 KiB")
        << "24:512" << AddressRange{0xFFFF, 1} << "S R65504 R65504 W65504+32 D";
    QTest::newRow("24:512, the whole chip")
        << "24:512" << AddressRange{0, 0x10000} << "S " + PageWrites(0, 0x10000, 32) + " D";
    QTest::newRow("25:080, whole pages") << "25:080" << AddressRange{0x40, 0x40} << "S W64+32 W96+32 D";
    QTest::newRow("25:080, the last page in part")
        << "25:080" << AddressRange{0x3F0, 16} << "S R992 R992 W992+32 D";
    QTest::newRow("25:080, across pages")
        << "25:080" << AddressRange{0x11, 0x40} << "S R0 R0 R64 R64 W0+32 W32+32 W64+32 D";
    QTest::newRow("93C:46, whole words") << "93C:46" << AddressRange{2, 4} << "S W2+2 W4+2 D";
    // This chip is written in words of two bytes. Bytes 3 to 6 touch the words at 2, 4 and 6, and
    // the two outer words each keep one byte of the chip's own.
    QTest::newRow("93C:46, odd ends") << "93C:46" << AddressRange{3, 4} << "S R0 R0 W2+2 W4+2 W6+2 D";
    QTest::newRow("93C:86, one odd byte at the end")
        << "93C:86" << AddressRange{0x7FF, 1} << "S R2016 R2016 W2046+2 D";
    // The protection query comes first, as for any write of a 93S chip.
    QTest::newRow("93S:46, one byte") << "93S:46" << AddressRange{1, 1} << "S P R0 R0 W0+2 D";
}

// The chip changes in the range and nowhere else; every write is a whole page on a page boundary,
// the pages the range covers and no more.
void tst_ChipRanges::writes() {
    QFETCH(QString, chip);
    QFETCH(AddressRange, range);
    QFETCH(QString, requests);
    // Built just to learn the chip's capacity, which sizes the patterns for the rig under test.
    MemoryRig probe(qPrintable(chip), {});
    const auto capacity = static_cast<int>(probe.chip.Capacity);
    const QByteArray before = Pattern(capacity, 1);
    const QByteArray file = Pattern(capacity, 2);
    MemoryRig rig(qPrintable(chip), before);
    rig.load(file);

    const OperationResult result = rig.write(range);

    QCOMPARE(result.outcome, OperationOutcome::Done);
    QCOMPARE(RequestScript(rig.port.requests()), requests);
    // The whole chip is compared, so a byte disturbed outside the range shows as well as one
    // missed inside it.
    QByteArray expected = before;
    expected.replace(static_cast<qsizetype>(range.start), static_cast<qsizetype>(range.length),
                     file.mid(static_cast<qsizetype>(range.start), static_cast<qsizetype>(range.length)));
    QCOMPARE(rig.port.chip(), expected);
    QCOMPARE(result.first, range.start);
    QCOMPARE(result.bytes, range.length);
    // What the result says was written is what the chip now holds over those pages.
    const AddressRange covered = UnitsCovering(range, rig.chip.PageSize);
    QCOMPARE(result.pages, covered);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(result.pageBytes.data()),
                        static_cast<qsizetype>(result.pageBytes.size())),
             expected.mid(static_cast<qsizetype>(covered.start), static_cast<qsizetype>(covered.length)));
    QCOMPARE(rig.panel.progressMaximum, static_cast<int>(covered.length));
    QVERIFY(!rig.port.Open());
}

void tst_ChipRanges::writeFailures_data() {
    // Counts page writes from 1. The dropped column has another numbering, in which the select is
    // request 1 and the first block read is 2.
    QTest::addColumn<QList<unsigned>>("failingWrites");
    QTest::addColumn<bool>("emptySocket");
    QTest::addColumn<QList<unsigned>>("dropped"); // requests without a reply, counted from 1
    QTest::addColumn<OperationOutcome>("outcome");
    QTest::addColumn<QString>("requests");
    QTest::addColumn<int>("pagesWritten");

    // The range 0x0D+0x14 of a 24:02 chip: pages 8 to 0x20, its ends inside the first and the last.
    QTest::newRow("the second page refused")
        << QList<unsigned>{2u} << false << QList<unsigned>{} << OperationOutcome::WriteFailed
        << "S R0 R0 R32 R32 W8+8 W16+8 D" << 1;
    // The chip's bytes around the range are not known: nothing may be written.
    QTest::newRow("the part page's read unanswered")
        << QList<unsigned>{} << false << QList<unsigned>{2u, 3u, 4u, 5u} << OperationOutcome::NoConnection
        << "S R0 R0 R0 R0 D" << 0;
    // The first block read already ends the operation, and the deselect is still sent.
    QTest::newRow("an empty socket") << QList<unsigned>{} << true << QList<unsigned>{}
                                     << OperationOutcome::NoChip << "S R0 D" << 0;
}

void tst_ChipRanges::writeFailures() {
    QFETCH(QList<unsigned>, failingWrites);
    QFETCH(bool, emptySocket);
    QFETCH(QList<unsigned>, dropped);
    QFETCH(OperationOutcome, outcome);
    QFETCH(QString, requests);
    QFETCH(int, pagesWritten);
    const QByteArray before = Pattern(256, 3);
    const QByteArray file = Pattern(256, 4);
    ormis::sim::LineFaults faults;
    faults.drop = {dropped.begin(), dropped.end()};
    MemoryRig rig("24:02", before, {failingWrites.begin(), failingWrites.end()}, faults, emptySocket);
    rig.load(file);
    const AddressRange range{0x0D, 0x14};

    const OperationResult result = rig.write(range);

    QCOMPARE(result.outcome, outcome);
    QCOMPARE(RequestScript(rig.port.requests()), requests);
    if (emptySocket)
        return;
    // The pages written hold the range's bytes and the chip's own beside them; the rest is as it was.
    QByteArray expected = before;
    // The first page starts at 8, so after one page new bytes reach up to 15: written is 16, and
    // 16 - 13 = 3 bytes come from the file. With no page written the count would be 8 - 13, a
    // negative number, hence the condition.
    const int written = 8 + 8 * pagesWritten;
    if (pagesWritten > 0)
        expected.replace(0x0D, written - 0x0D, file.mid(0x0D, written - 0x0D));
    QCOMPARE(rig.port.chip(), expected);
}

void tst_ChipRanges::reads_data() {
    QTest::addColumn<QString>("chip");
    QTest::addColumn<AddressRange>("range");
    QTest::addColumn<FileFormat>("format");
    QTest::addColumn<QString>("requests");
    QTest::addColumn<QByteArray>("file"); // empty: the range's bytes alone, as binary

    QTest::newRow("24:02, one block, binary")
        << "24:02" << AddressRange{5, 20} << FileFormat::PlainBinary << "S R0 D" << QByteArray();
    // Bytes 0x1F to 0x40 take one byte of the block at 0, the whole block at 32 and one byte of
    // the block at 64: 1 + 32 + 1 = 0x22.
    QTest::newRow("24:02, three blocks, binary")
        << "24:02" << AddressRange{0x1F, 0x22} << FileFormat::PlainBinary << "S R0 R32 R64 D" << QByteArray();
    QTest::newRow("93C:46, the last byte, binary")
        << "93C:46" << AddressRange{127, 1} << FileFormat::PlainBinary << "S R96 D" << QByteArray();
    // The records stand at the bytes' own addresses.
    QTest::newRow("Intel HEX at its addresses")
        << "93C:46" << AddressRange{0x42, 3} << FileFormat::IntelHex << "S R64 D"
        << QByteArray(":030042008AA7C4C6\r\n:00000001FF\r\n");
    QTest::newRow("S-records at their addresses")
        << "93C:46" << AddressRange{0x42, 3} << FileFormat::MotorolaSRecord << "S R64 D"
        << QByteArray("S00A00006F726D6973323465\r\nS10600428AA7C4C2\r\nS5030001FB\r\nS9030000FC\r\n");
}

void tst_ChipRanges::reads() {
    QFETCH(QString, chip);
    QFETCH(AddressRange, range);
    QFETCH(FileFormat, format);
    QFETCH(QString, requests);
    QFETCH(QByteArray, file);
    QByteArray content(2048, '\0');
    // Address 0x42 gets 66 * 29 + 16 = 1930, whose low byte is 0x8A, the first data byte in the
    // HEX and S-record rows. Another formula here needs other records and checksums there.
    for (int i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 29 + 0x10);
    MemoryRig rig(qPrintable(chip), content);
    content.truncate(rig.chip.Capacity);
    rig.panel.format = format;
    const QByteArray loaded = Pattern(64, 8);
    rig.load(loaded);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("range"));

    const OperationResult result = rig.read(path, ReadPasses::Once, range);

    QCOMPARE(result.outcome, OperationOutcome::Done);
    QCOMPARE(RequestScript(rig.port.requests()), requests);
    const QByteArray bytes =
        content.mid(static_cast<qsizetype>(range.start), static_cast<qsizetype>(range.length));
    QCOMPARE(readFile(path), file.isEmpty() ? bytes : file);
    QCOMPARE(result.first, range.start);
    QCOMPARE(result.bytes, range.length);
    // Only the range's bytes in the image changed.
    QByteArray image = loaded + QByteArray(2048 - loaded.size(), '\xFF');
    image.replace(static_cast<qsizetype>(range.start), static_cast<qsizetype>(range.length), bytes);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(rig.image.Image.data()), 2048), image);
    // The length stays at the 64 bytes loaded even when the range lies beyond them, as the byte at
    // 127 does.
    QCOMPARE(rig.image.ImageLength, std::uint32_t(loaded.size()));
}

void tst_ChipRanges::compares_data() {
    QTest::addColumn<int>("changed"); // the one address where the chip differs from the image
    QTest::addColumn<OperationOutcome>("outcome");
    QTest::addColumn<QString>("requests");

    // The range 0x1E:0x41 of a 24:02 chip.
    QTest::newRow("a difference at the start") << 0x1E << OperationOutcome::Mismatch << "S R0 D";
    QTest::newRow("a difference at the end") << 0x41 << OperationOutcome::Mismatch << "S R0 R32 R64 D";
    QTest::newRow("a difference just before") << 0x1D << OperationOutcome::Done << "S R0 R32 R64 D";
    QTest::newRow("a difference just after") << 0x42 << OperationOutcome::Done << "S R0 R32 R64 D";
}

void tst_ChipRanges::compares() {
    QFETCH(int, changed);
    QFETCH(OperationOutcome, outcome);
    QFETCH(QString, requests);
    const QByteArray file = Pattern(256, 5);
    QByteArray chip = file;
    chip[changed] = static_cast<char>(~chip[changed]);
    MemoryRig rig("24:02", chip);
    rig.load(file);

    const OperationResult result = rig.compare(CompareScope::FirstDifference, AddressRange{0x1E, 0x24});

    QCOMPARE(result.outcome, outcome);
    QCOMPARE(RequestScript(rig.port.requests()), requests);
    if (outcome == OperationOutcome::Mismatch) {
        QCOMPARE(result.difference.address, std::uint32_t(changed));
        QCOMPARE(rig.panel.events.first(), mismatchAt(changed, file[changed], chip[changed]));
    } else {
        QVERIFY(rig.panel.events.isEmpty());
        // Progress ends at the range's length, 0x24, not at the 96 bytes of the three blocks read.
        QCOMPARE(rig.panel.progressPositions.last(), 0x24);
    }
}

void tst_ChipRanges::rangesOffTheChipRefused_data() {
    QTest::addColumn<AddressRange>("range");
    QTest::newRow("empty") << AddressRange{0x10, 0};
    QTest::newRow("one byte past the end") << AddressRange{0xF0, 0x11};
    QTest::newRow("starting past the end") << AddressRange{0x100, 1};
    // In 32 bits 0x10 + 0xFFFFFFF8 wraps to 8, which would look like an end inside the chip.
    QTest::newRow("a length that wraps") << AddressRange{0x10, 0xFFFFFFF8u};
}

// An operation given a range off the chip sends nothing and says why.
void tst_ChipRanges::rangesOffTheChipRefused() {
    QFETCH(AddressRange, range);
    MemoryRig rig("24:02", Pattern(256, 6));
    rig.load(Pattern(256, 7));
    // The list is complete before the loop body first runs, so the three operations go one after
    // another on the same rig and their answers are checked afterwards.
    for (const OperationResult &result : {rig.write(range), rig.compare(CompareScope::Everything, range),
                                          rig.read(QString(), ReadPasses::Twice, range)}) {
        QCOMPARE(result.outcome, OperationOutcome::Refused);
        QCOMPARE(result.refusal, Refusal::RangeOutsideChip);
    }
    QVERIFY(rig.port.requests().isEmpty());
    QCOMPARE(rig.port.chip(), Pattern(256, 6));
}

// Runs the tests under QCoreApplication, without a display. The moc include after it is needed
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_ChipRanges)
#include "tst_chip_ranges.moc"
