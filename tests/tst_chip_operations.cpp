/*
 * Runs the chip operations against a simulated device and checks both ends of the line. Each case
 * that runs an operation builds its own OperationsRig, so no state passes from one to the next.
 * The usual order is rig, start with the chip's content, selectChip, load or choose for the file,
 * then the operation. Scripted answers and callbacks on the panel have to be set before the
 * operation, which has finished when its call returns. Afterwards the case looks at the recorded
 * requests, the chip dump, the image in memory, the files and the panel's events.
 */
#include "tests/support/operations_rig.h"

#include <QFile>
#include <QTest>

// Write, Read and Compare end to end: the operations drive the real link and port layer, the
// simulated device holds the chip. Each case checks the frames that crossed the line, what the
// chip holds afterwards, the files on disk and what the user was shown.
class tst_ChipOperations : public QObject {
    Q_OBJECT
private slots:
    void writeHundredBytesInSmallPages();
    void writeFileLargerThanChip();
    void writeKeepsTheImageLength();
    void writeOutcomes_data();
    void writeOutcomes();
    void writeEmptyImage();

    void readBinaryIntoNewFile();
    void readIntelHexOfErasedChip();
    void readAnsweredNo();
    void readTargetCannotBeReplaced();
    void readDeviceStopsMidway();
    void readFormatChosenWhenSaving();
    void readKeepsFilePermissions();

    void compareAfterWriteAndAfterRead();
    void compareReportsFirstDifference();
    void compareCoversOnlyTheImage();
    void compareEverythingListsEveryDifference();
    void compareEmptySocket();

    void probe_data();
    void probe();
    void wrapSuspicion_data();
    void wrapSuspicion();

    void guardsTurnAwayWithoutAWord();
    void noReplyToSelect();
    void portThatDoesNotExist();
};

namespace {

// 7 is odd, so the values run through all 256 bytes before they repeat, and neighbouring blocks of
// 8 or 32 bytes differ: seed 3 gives 3, 10, 17. Two different seeds below 256 differ at every
// address, which keeps old and new content apart.
QByteArray pattern(int size, int seed = 0) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + seed) & 0xFF);
    return bytes;
}

// The address is two bytes, high byte first: in 3C20A0006020 bytes 3 and 4 are 00 60, address 96.
// The casts keep a byte of 0x80 or more from turning negative where char is signed. The request
// must have at least five bytes, which the protection query does not.
int addressOf(const QByteArray &request) {
    return (static_cast<std::uint8_t>(request[3]) << 8) | static_cast<std::uint8_t>(request[4]);
}

int countOf(const QByteArray &request) {
    return static_cast<std::uint8_t>(request[5]);
}

QList<int> addressesOf(const QList<QByteArray> &requests) {
    QList<int> addresses;
    for (const QByteArray &request : requests)
        addresses << addressOf(request);
    return addresses;
}

// Expected as the last request once an operation has reached the device, after a failure as well
// as after success.
const QByteArray Deselect = QByteArray::fromHex("3C1000000DB1");
// Select requests of "24 (I2C)" "01" (family 1, addressing 0) and "64" (family 1, addressing 1).
const QByteArray SelectFirst24 = QByteArray::fromHex("3C1001000C21");
// probe and noReplyToSelect never call selectChip and expect this request, so it belongs to the
// chip the rig starts with.
const QByteArray SelectStartUpChip = QByteArray::fromHex("3C100101CDE1");
constexpr OperationOutcome Done = OperationOutcome::Done;

// Every operation that started has finished and left nothing open or held.
void verifyAtRest(OperationsRig &rig) {
    // A failing check here returns from this helper only; the calling case is marked as failed but
    // carries on.
    QVERIFY(!rig.port.Open());
    // Without this, 0 finished against 0 started would pass for an operation that never ran.
    QVERIFY(rig.panel.started > 0);
    QCOMPARE(rig.panel.finished, rig.panel.started);
    QCOMPARE(rig.panel.progressPosition, 0);
}

} // namespace

void tst_ChipOperations::writeHundredBytesInSmallPages() {
    OperationsRig rig({"--chip", "24:01"});
    QVERIFY(rig.start(QByteArray(128, 0x5A)));
    // The two indexes pick the family and the size and match the simulated 24:01. With a chip of
    // another family in the socket the write would end in NoChip, as a row of writeOutcomes shows.
    rig.selectChip(0, 0);
    const QByteArray file = pattern(100, 3);
    QCOMPARE(rig.load(file).kind, ChoiceKind::Loaded);

    rig.ops.WriteChip(rig.chip, rig.memory);

    QCOMPARE(rig.panel.events, QList<PanelEvent>{told(Done)});
    const QList<QByteArray> blocks = rig.blockRequests();
    // 100 bytes in pages of 8 make 12 full blocks up to address 95 and a last one of 4 bytes at
    // 96.
    QCOMPARE(addressesOf(blocks), (QList<int>{0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96}));
    QByteArray sent;
    for (const QByteArray &block : blocks) {
        QCOMPARE(int(std::uint8_t(block[1])), 0x21);
        QCOMPARE(int(std::uint8_t(block[2])), 0xA0);
        sent += block.mid(6, countOf(block));
    }
    QCOMPARE(countOf(blocks.last()), 4);
    QCOMPARE(sent, file);
    QCOMPARE(rig.device.requests().first(), SelectFirst24); // family 1, addressing 0
    QCOMPARE(rig.device.requests().last(), Deselect);
    // The chip holds the file and nothing beyond it changed.
    QCOMPARE(rig.device.chipDump(), file + QByteArray(28, 0x5A));
    // The bar is scaled to the 100 bytes of the file, not to the 128 of the chip. It ends at 100
    // and is then put back to 0.
    QCOMPARE(rig.panel.progressMaximum, 100);
    QCOMPARE(rig.panel.progressPositions.mid(rig.panel.progressPositions.size() - 2), (QList<int>{100, 0}));
    verifyAtRest(rig);
}

// The write stops at the chip's end: 256 of the 300 bytes go out as 32 blocks of 8, and the last
// 44 are left out with no message but the closing one.
void tst_ChipOperations::writeFileLargerThanChip() {
    OperationsRig rig({"--chip", "24:02"});
    QVERIFY(rig.start());
    rig.selectChip(0, 1);
    const QByteArray file = pattern(300, 1);
    QCOMPARE(rig.load(file).kind, ChoiceKind::Loaded);
    rig.ops.WriteChip(rig.chip, rig.memory);
    QCOMPARE(rig.panel.events, QList<PanelEvent>{told(Done)});
    const QList<QByteArray> blocks = rig.blockRequests();
    QCOMPARE(blocks.size(), 32);
    for (const QByteArray &block : blocks)
        QCOMPARE(countOf(block), 8);
    QCOMPARE(rig.device.chipDump(), file.left(256));
    QCOMPARE(rig.panel.progressMaximum, 256);
}

void tst_ChipOperations::writeKeepsTheImageLength() {
    // A 64 KiB file written to a 32 KiB chip stays a 64 KiB image for the next, larger chip.
    OperationsRig rig({"--chip", "24:256"});
    QVERIFY(rig.start());
    rig.selectChip(0, 8);
    const QByteArray file = pattern(65536, 5);
    QCOMPARE(rig.load(file).kind, ChoiceKind::Loaded);
    rig.ops.WriteChip(rig.chip, rig.memory);
    QCOMPARE(rig.panel.events, QList<PanelEvent>{told(Done)});
    QCOMPARE(rig.device.chipDump(), file.left(32768));
    // Cutting the length down to the chip's size would lose the upper half of the file for a later
    // write.
    QCOMPARE(rig.memory.ImageLength, 65536u);
    QCOMPARE(rig.blockRequests().size(), 1024);
}

void tst_ChipOperations::writeOutcomes_data() {
    // A row streams its values in the order of these columns. Qt checks their types, but not which
    // of two neighbouring int values is which.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("fileSize");
    QTest::addColumn<OperationOutcome>("outcome");
    QTest::addColumn<bool>("protectionQuery");
    QTest::addColumn<QList<int>>("writeAddresses");
    QTest::addColumn<int>("bytesWritten");  // of the file, from address 0, that the chip holds after
    QTest::addColumn<int>("progressShown"); // where the bar stood while the box was shown
    // Reads of the block that holds a page, sent where a reply went missing: a lost reply cannot be
    // told from a late one but by a request behind it whose reply has another length.
    QTest::addColumn<QList<int>>("readBacks");

    const QList<int> all = {0, 8, 16, 24, 32, 40, 48, 56};
    // The fifth block goes to address 32, so four blocks, 32 bytes, are in the chip, while the bar
    // stands at 40 because it counts the refused block too. The number given to --write-error-at
    // takes in repeated blocks: in the late-reply row the fifth write is the one to address 24.
    QTest::newRow("status 2 at the fifth block")
        << QStringList{"--chip", "24:01", "--write-error-at", "5"} << 0 << 0 << 64
        << OperationOutcome::WriteFailed << false << QList<int>{0, 8, 16, 24, 32} << 32 << 40 << QList<int>{};
    QTest::newRow("status 3 counts as written")
        << QStringList{"--chip", "24:01", "--write-status", "3"} << 0 << 0 << 64 << Done << false << all << 64
        << 64 << QList<int>{};
    // Selecting succeeds even without a chip. The lack of one shows only at the first block, which
    // is not repeated, and the bar stands at its 8 bytes. The same holds for the next row.
    QTest::newRow("empty socket") << QStringList{"--empty"} << 0 << 0 << 64 << OperationOutcome::NoChip
                                  << false << QList<int>{0} << 0 << 8 << QList<int>{};
    QTest::newRow("another chip in the socket")
        << QStringList{"--chip", "25:010"} << 0 << 0 << 64 << OperationOutcome::NoChip << false
        << QList<int>{0} << 0 << 8 << QList<int>{};
    QTest::newRow("93C: two-byte blocks, no protection query")
        << QStringList{"--chip", "93C:46"} << 2 << 0 << 6 << Done << false << QList<int>{0, 2, 4} << 6 << 6
        << QList<int>{};
    QTest::newRow("93S not protected") << QStringList{"--chip", "93S:46"} << 3 << 0 << 6 << Done << true
                                       << QList<int>{0, 2, 4} << 6 << 6 << QList<int>{};
    QTest::newRow("93S protected") << QStringList{"--chip", "93S:46", "--protected"} << 3 << 0 << 6
                                   << OperationOutcome::WriteProtected << true << QList<int>{} << 0 << 0
                                   << QList<int>{};
    // Request 1 selects the chip; requests 2, 3 and 4 are the first three sends of block 0. The
    // fourth send is answered. One read of block 0 then keeps a late reply to an earlier send from
    // being taken for the answer to block 8.
    QTest::newRow("three lost replies, then an answer")
        << QStringList{"--chip", "24:01", "--drop", "2,3,4"} << 0 << 0 << 16 << Done << false
        << QList<int>{0, 0, 0, 0, 8} << 16 << 16 << QList<int>{0};
    QTest::newRow("one byte past the last whole page")
        << QStringList{"--chip", "24:01"} << 0 << 0 << 17 << Done << false << QList<int>{0, 8, 16} << 17 << 17
        << QList<int>{};
    // The third block's reply comes after its second; the repeat's reply is still owed when the
    // fourth block is sent, and must not pass for the fourth block's answer, which is an error.
    QTest::newRow("late reply, then a write error")
        << QStringList{"--chip", "24:01", "--baud", "115200", "--late", "4:1200", "--write-error-at", "5"}
        << 0 << 0 << 64 << OperationOutcome::WriteFailed << false << QList<int>{0, 8, 16, 16, 24} << 24 << 32
        << QList<int>{};
    // The write gives up after the fourth send of a block without an answer, so block 8 is never
    // tried.
    QTest::newRow("four lost replies")
        << QStringList{"--chip", "24:01", "--drop", "2,3,4,5"} << 0 << 0 << 16
        << OperationOutcome::NoConnection << false << QList<int>{0, 0, 0, 0} << 0 << 8 << QList<int>{};
}

void tst_ChipOperations::writeOutcomes() {
    QFETCH(QStringList, options);
    QFETCH(int, family);
    QFETCH(int, size);
    QFETCH(int, fileSize);
    QFETCH(OperationOutcome, outcome);
    QFETCH(bool, protectionQuery);
    QFETCH(QList<int>, writeAddresses);
    QFETCH(int, bytesWritten);
    QFETCH(int, progressShown);
    QFETCH(QList<int>, readBacks);

    OperationsRig rig(options);
    QVERIFY(rig.start());
    rig.selectChip(family, size);
    const QByteArray file = pattern(fileSize, 9);
    QCOMPARE(rig.load(file).kind, ChoiceKind::Loaded);
    // Stays -1 if no box is ever shown. The bar has to be sampled inside the callback because it
    // is back at 0 when WriteChip returns.
    int barWhileShown = -1;
    rig.panel.whileTold = [&](const PanelEvent &) { barWhileShown = rig.panel.progressPosition; };

    const OperationResult result = rig.ops.WriteChip(rig.chip, rig.memory);

    QCOMPARE(result.outcome, outcome);
    QCOMPARE(rig.panel.events, QList<PanelEvent>{told(outcome)});
    QList<QByteArray> writes = rig.blockRequests();
    if (protectionQuery) {
        QVERIFY(!writes.isEmpty());
        // The query has only four bytes, and addressOf would index past its end, so it is taken
        // off the list before the addresses are collected.
        QCOMPARE(writes.takeFirst(), QByteArray::fromHex("3C429081"));
    }
    QList<QByteArray> reads;
    // Going from the back keeps the positions still to be visited valid when takeAt removes an
    // entry; prepend restores the order of sending.
    for (qsizetype at = writes.size() - 1; at >= 0; --at)
        if (std::uint8_t(writes[at][1]) == rig.chip.ReadCommand)
            reads.prepend(writes.takeAt(at));
    QCOMPARE(addressesOf(writes), writeAddresses);
    QCOMPARE(addressesOf(reads), readBacks);
    for (const QByteArray &write : writes)
        QCOMPARE(int(std::uint8_t(write[1])), int(rig.chip.WriteCommand));
    QCOMPARE(rig.device.requests().last(), Deselect);
    // An empty socket holds no chip to dump.
    const QByteArray chip = rig.device.chipDump();
    QCOMPARE(chip.isEmpty(), options.contains("--empty"));
    if (!chip.isEmpty()) {
        QCOMPARE(chip.left(bytesWritten), file.left(bytesWritten));
        // The remainder is compared as a whole, so one differing byte is enough: in the row with
        // four lost replies nothing is claimed about block 0 alone. After a complete write the
        // remainder is empty and would compare equal, hence the condition.
        if (bytesWritten < fileSize)
            QVERIFY(chip.mid(bytesWritten, fileSize - bytesWritten) != file.mid(bytesWritten));
    }
    QCOMPARE(barWhileShown, progressShown);
    verifyAtRest(rig);
}

// A file of no bytes is a valid image, not a missing one: the write selects the chip, sends no
// block, releases it and reports success.
void tst_ChipOperations::writeEmptyImage() {
    OperationsRig rig({"--chip", "24:01"});
    QVERIFY(rig.start(QByteArray(128, 0x11)));
    rig.selectChip(0, 0);
    QCOMPARE(rig.load({}).kind, ChoiceKind::Loaded);
    rig.ops.WriteChip(rig.chip, rig.memory);
    QCOMPARE(rig.panel.events, QList<PanelEvent>{told(Done)});
    QCOMPARE(rig.device.requests(), (QList<QByteArray>{SelectFirst24, Deselect}));
    QCOMPARE(rig.device.chipDump(), QByteArray(128, 0x11));
}

void tst_ChipOperations::readBinaryIntoNewFile() {
    OperationsRig rig({"--chip", "24:02"});
    const QByteArray chip = pattern(256, 11);
    QVERIFY(rig.start(chip));
    rig.selectChip(0, 1);
    const QString path = rig.file("new.bin");
    // A path without a file is reported as Created and leaves the output pending, which is why the
    // read below needs no entry in replaceAnswers.
    QCOMPARE(rig.choose(path).kind, ChoiceKind::Created);

    rig.read(path);

    // A pending output file is written without a question.
    QCOMPARE(rig.panel.events, QList<PanelEvent>{told(Done)});
    QCOMPARE(readFile(path), chip);
    QCOMPARE(rig.memory.ImageLength, 256u);
    QCOMPARE(rig.imageBytes(256), chip);
    QVERIFY(rig.memory.ImageValid());
    // If the output stayed pending, the next write or compare would be refused, as
    // guardsTurnAwayWithoutAWord shows.
    QVERIFY(!rig.memory.OutputPending());
    // A read asks for 32 bytes at a time even on a chip that is written in pages of 8.
    QCOMPARE(addressesOf(rig.blockRequests()), (QList<int>{0, 32, 64, 96, 128, 160, 192, 224}));
    QCOMPARE(rig.panel.progressMaximum, 256);
    verifyAtRest(rig);
}

void tst_ChipOperations::readIntelHexOfErasedChip() {
    OperationsRig rig({"--chip", "24:01"});
    QVERIFY(rig.start());
    rig.selectChip(0, 0);
    QCOMPARE(rig.load("old content").kind, ChoiceKind::Loaded);
    // The format comes from the panel, not from the file name: data.bin gets Intel HEX text.
    rig.panel.format = FileFormat::IntelHex;
    rig.panel.replaceAnswers = {true};

    rig.read(rig.file("data.bin"));

    QCOMPARE(rig.panel.events, (QList<PanelEvent>{asked(), told(Done)}));
    const QByteArray hex = readFile(rig.file("data.bin"));
    // Each of the eight data records is 45 characters long: a colon, 8 for count, address and
    // type, 32 of data, 2 of checksum and CR LF. That makes 360, and the end record adds 13.
    QCOMPARE(hex.size(), 373);
    const QList<QByteArray> lines = hex.split('\n');
    QCOMPARE(lines.size(), 10); // eight records, the end record, and nothing after the last CR LF
    // The checksum makes the record's bytes add up to 0 modulo 256. 16 + 16 * 255 is 4096, so it
    // is 00 here; the address byte 10 in the next record turns it into F0, and 70 in the eighth
    // into 90.
    QCOMPARE(lines[0], QByteArray(":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00\r"));
    QCOMPARE(lines[1], QByteArray(":10001000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF0\r"));
    QCOMPARE(lines[7], QByteArray(":10007000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF90\r"));
    QCOMPARE(lines[8], QByteArray(":00000001FF\r"));
    QCOMPARE(rig.memory.ImageLength, 128u);
}

void tst_ChipOperations::readAnsweredNo() {
    OperationsRig rig({"--chip", "24:01"});
    QVERIFY(rig.start());
    rig.selectChip(0, 0);
    QCOMPARE(rig.load("keep me").kind, ChoiceKind::Loaded);
    // The question comes before the port is used, so a no leaves the file and the line untouched.
    rig.panel.replaceAnswers = {false};
    rig.read(rig.file("data.bin"));
    QCOMPARE(rig.panel.events, (QList<PanelEvent>{asked(), told(OperationOutcome::Declined)}));
    QCOMPARE(readFile(rig.file("data.bin")), QByteArray("keep me"));
    verifyAtRest(rig);
    QVERIFY(rig.requestsUntilNow().isEmpty());
}

void tst_ChipOperations::readTargetCannotBeReplaced() {
    OperationsRig rig({"--chip", "24:01"});
    QVERIFY(rig.start());
    rig.selectChip(0, 0);
    QVERIFY(QDir(rig.dir.path()).mkdir("sub"));
    const QString path = rig.file("sub/data.bin");
    writeFile(path, "old");
    QCOMPARE(rig.choose(path).kind, ChoiceKind::Loaded);
    // The folder is gone by the time the user reads the chip.
    QVERIFY(QDir(rig.file("sub")).removeRecursively());
    rig.panel.replaceAnswers = {true};
    rig.read(path);
    QCOMPARE(rig.panel.events, (QList<PanelEvent>{asked(), told(OperationOutcome::FileFailed)}));
    QCOMPARE(rig.panel.results.last().file, FileError{FileErrorKind::CannotOpen});
    verifyAtRest(rig);
    QVERIFY(rig.requestsUntilNow().isEmpty()); // refused before the port was opened
}

void tst_ChipOperations::readDeviceStopsMidway() {
    // Request 1 selects the chip; the fifth block (requests 6 to 9) never gets an answer.
    OperationsRig rig({"--chip", "24:02", "--drop", "6,7,8,9"});
    QVERIFY(rig.start(pattern(256, 2)));
    rig.selectChip(0, 1);
    // The seed differs from the chip's, so that any block already read would show if it reached
    // the file or the image.
    const QByteArray old = pattern(200, 77);
    QCOMPARE(rig.load(old).kind, ChoiceKind::Loaded);
    rig.panel.replaceAnswers = {true};

    rig.read(rig.file("data.bin"));

    QCOMPARE(rig.panel.events, (QList<PanelEvent>{asked(), told(OperationOutcome::NoConnection)}));
    QCOMPARE(addressesOf(rig.blockRequests()), (QList<int>{0, 32, 64, 96, 128, 128, 128, 128}));
    QCOMPARE(readFile(rig.file("data.bin")), old);
    // The 128 bytes that did arrive must not be in memory: the image is replaced only by a
    // complete read. Behind the 200 bytes of the old image the memory holds FF.
    QCOMPARE(rig.imageBytes(256), old + QByteArray(56, char(0xFF)));
    QCOMPARE(rig.memory.ImageLength, 200u);
    QCOMPARE(QDir(rig.dir.path()).entryList(QDir::Files), QStringList{"data.bin"}); // no temporary left
    verifyAtRest(rig);
}

void tst_ChipOperations::readFormatChosenWhenSaving() {
    OperationsRig rig({"--chip", "24:01"});
    QVERIFY(rig.start());
    rig.selectChip(0, 0);
    QCOMPARE(rig.choose(rig.file("chip.dat")).kind, ChoiceKind::Created);
    rig.panel.format = FileFormat::PlainBinary;
    // The user switches to Intel HEX while the chip is being read.
    rig.panel.onProgress = [&](int position) {
        // Reads of 32 bytes bring the bar to 64 halfway through the 128-byte chip, after the start
        // and before the saving. If the bar skipped that value, the format would stay binary and
        // the check on the file would fail.
        if (position == 64)
            rig.panel.format = FileFormat::IntelHex;
    };
    rig.read(rig.file("chip.dat"));
    QCOMPARE(rig.panel.events, QList<PanelEvent>{told(Done)});
    QVERIFY(readFile(rig.file("chip.dat")).startsWith(":10000000FFFF"));
}

void tst_ChipOperations::readKeepsFilePermissions() {
    OperationsRig rig({"--chip", "24:01"});
    QVERIFY(rig.start(pattern(128)));
    rig.selectChip(0, 0);
    const QString path = rig.file("data.bin");
    writeFile(path, "old");
    const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(path, mode));
    QCOMPARE(rig.choose(path).kind, ChoiceKind::Loaded);
    rig.panel.replaceAnswers = {true};
    rig.read(path);
    QCOMPARE(readFile(path), pattern(128));
    // The mask keeps the owner, group and other bits. It drops the user bits (0x0700), which Qt
    // reports in addition for whoever runs the test and which are not part of the mode set above.
    QCOMPARE(QFile::permissions(path) & 0x7077, mode);
}

void tst_ChipOperations::compareAfterWriteAndAfterRead() {
    OperationsRig rig({"--chip", "24:02"});
    QVERIFY(rig.start());
    rig.selectChip(0, 1);
    QCOMPARE(rig.load(pattern(100, 4)).kind, ChoiceKind::Loaded);
    rig.ops.WriteChip(rig.chip, rig.memory);
    rig.ops.CompareChip(rig.chip, rig.memory);
    QCOMPARE(rig.panel.events, (QList<PanelEvent>{told(Done), told(Done)}));

    // After a Read the image is the whole chip, and Compare covers all of it.
    QCOMPARE(rig.choose(rig.file("copy.bin")).kind, ChoiceKind::Created);
    rig.read(rig.file("copy.bin"));
    // The list grows over the whole life of the rig, so only the requests of the second compare
    // are counted: 256 / 32 is 8, where the image of 100 bytes would take 4.
    const int before = rig.blockRequests().size();
    rig.ops.CompareChip(rig.chip, rig.memory);
    QCOMPARE(rig.panel.events.size(), 4);
    QCOMPARE(rig.panel.events.last(), told(Done));
    QCOMPARE(rig.blockRequests().size() - before, 8);
    verifyAtRest(rig);
}

void tst_ChipOperations::compareReportsFirstDifference() {
    OperationsRig rig({"--chip", "24:02"});
    QByteArray chip = pattern(256, 6);
    const QByteArray file = chip.left(120);
    // The pattern has 0x1E and 0x25 at these addresses, so both bytes differ. Only the first may
    // be reported: the default scope stops there, and the count is 1.
    chip[40] = char(0xEE);
    chip[41] = char(0xEE);
    QVERIFY(rig.start(chip));
    rig.selectChip(0, 1);
    QCOMPARE(rig.load(file).kind, ChoiceKind::Loaded);
    int barWhileShown = -1;
    // Starts as true so that the check below fails if the mismatch is never shown.
    bool releasedWhileShown = true;
    rig.panel.whileTold = [&](const PanelEvent &event) {
        // The closing message comes through the same callback and would overwrite both values.
        if (event.kind != PanelEvent::Kind::Mismatch)
            return;
        barWhileShown = rig.panel.progressPosition;
        releasedWhileShown = rig.device.requests().contains(Deselect);
    };

    const OperationResult result = rig.ops.CompareChip(rig.chip, rig.memory);

    const PanelEvent mismatch = mismatchAt(0x28, std::uint8_t(file[40]), 0xEE);
    QCOMPARE(rig.panel.events, (QList<PanelEvent>{mismatch, told(OperationOutcome::Mismatch)}));
    QCOMPARE(result.outcome, OperationOutcome::Mismatch);
    QCOMPARE(result.difference, mismatch.difference);
    QCOMPARE(result.differenceCount, 1u);
    // Address 40 lies in the second block, 32 to 63; the bar counts only the block compared before
    // it.
    QCOMPARE(barWhileShown, 32);
    QVERIFY(!releasedWhileShown); // the chip is still selected while the box is up
    QCOMPARE(addressesOf(rig.blockRequests()), (QList<int>{0, 32}));
    QCOMPARE(rig.device.requests().last(), Deselect);
    verifyAtRest(rig);
}

void tst_ChipOperations::compareCoversOnlyTheImage() {
    OperationsRig rig({"--chip", "24:02"});
    QByteArray chip = pattern(256, 8);
    const QByteArray file = chip.left(100);
    // The last block covers 96 to 127 and so brings this byte back from the chip; the compare has
    // to stop at the file's 100 bytes and ignore it.
    chip[100] = char(~chip[100]); // just past the file
    QVERIFY(rig.start(chip));
    rig.selectChip(0, 1);
    QCOMPARE(rig.load(file).kind, ChoiceKind::Loaded);
    rig.ops.CompareChip(rig.chip, rig.memory);
    QCOMPARE(rig.panel.events, QList<PanelEvent>{told(Done)});
    const QList<QByteArray> blocks = rig.blockRequests();
    QCOMPARE(addressesOf(blocks), (QList<int>{0, 32, 64, 96}));
    // The last block asks for 32 bytes like every other.
    QCOMPARE(blocks.last().left(6), QByteArray::fromHex("3C20A0006020"));
    QCOMPARE(rig.panel.progressMaximum, 100);
}

// Compared to the end, every differing byte comes back in address order, however many there are;
// the first is shown while the chip is selected, once.
void tst_ChipOperations::compareEverythingListsEveryDifference() {
    OperationsRig rig({"--chip", "24:02"});
    const QByteArray file = pattern(256, 9);
    QByteArray chip = file;
    std::vector<Difference> expected;
    for (int address = 0; address < 256; address += 7) {
        chip[address] = char(~chip[address]);
        expected.push_back(
            {std::uint32_t(address), std::uint8_t(file[address]), std::uint8_t(chip[address])});
    }
    // The loop has made 37 differences, at 0 to 252. 255 is not a multiple of 7, so this byte has
    // not been inverted yet; it brings the count to 38 and covers the chip's last byte.
    chip[255] = char(~chip[255]);
    expected.push_back({255, std::uint8_t(file[255]), std::uint8_t(chip[255])});
    QVERIFY(rig.start(chip));
    rig.selectChip(0, 1);
    QCOMPARE(rig.load(file).kind, ChoiceKind::Loaded);

    const OperationResult result = rig.ops.CompareChip(rig.chip, rig.memory, CompareScope::Everything);

    QCOMPARE(result.outcome, OperationOutcome::Mismatch);
    QCOMPARE(result.differenceCount, std::uint32_t(expected.size()));
    QVERIFY(result.differences == expected);
    QCOMPARE(result.difference, expected.front());
    QCOMPARE(rig.panel.events, (QList<PanelEvent>{mismatchAt(0, std::uint8_t(file[0]), std::uint8_t(chip[0])),
                                                  told(OperationOutcome::Mismatch)}));
    // Everything goes on through all eight blocks, where the default scope stops after the block
    // with the first difference.
    QCOMPARE(addressesOf(rig.blockRequests()), (QList<int>{0, 32, 64, 96, 128, 160, 192, 224}));
    verifyAtRest(rig);
}

void tst_ChipOperations::compareEmptySocket() {
    OperationsRig rig({"--empty"});
    QVERIFY(rig.start());
    QCOMPARE(rig.load(pattern(64)).kind, ChoiceKind::Loaded);
    rig.ops.CompareChip(rig.chip, rig.memory);
    QCOMPARE(rig.panel.events, QList<PanelEvent>{told(OperationOutcome::NoChip)});
    QCOMPARE(rig.blockRequests().size(), 1); // a status reply is not tried again
    verifyAtRest(rig);
}

void tst_ChipOperations::probe_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<OperationOutcome>("outcome");
    QTest::addColumn<int>("requests");
    // Three requests are select, one block and deselect. The silent device does not answer the
    // select, so the block is left out and two remain.
    QTest::newRow("chip present") << QStringList{"--chip", "24:64"} << Done << 3;
    QTest::newRow("empty socket") << QStringList{"--empty"} << OperationOutcome::NoChip << 3;
    QTest::newRow("another family") << QStringList{"--chip", "25:640"} << OperationOutcome::NoChip << 3;
    QTest::newRow("silent") << QStringList{"--silent"} << OperationOutcome::NoConnection << 2;
}

// Whether a chip sits in the socket: one block asked for, nothing else read or written.
void tst_ChipOperations::probe() {
    QFETCH(QStringList, options);
    QFETCH(OperationOutcome, outcome);
    QFETCH(int, requests);
    OperationsRig rig(options);
    QVERIFY(rig.start());
    QCOMPARE(rig.ops.ProbeChip(rig.chip).outcome, outcome);
    const QList<QByteArray> sent = rig.device.requests();
    QCOMPARE(sent.size(), requests);
    QCOMPARE(sent.first(), SelectStartUpChip);
    if (requests == 3)
        QCOMPARE(sent[1], QByteArray::fromHex("3C20A0000020A738"));
    QCOMPARE(sent.last(), Deselect);
    verifyAtRest(rig);
}

void tst_ChipOperations::wrapSuspicion_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("size"); // 0: nothing suspected
    QTest::addColumn<QString>("named");
    QByteArray noise(8192, '\0');
    // A fixed seed gives the same content on every run. The byte is taken from bits 16 to 23
    // because the low bits of such a generator have short periods: the lowest eight would repeat
    // every 256 bytes and look like a wrapped chip. The unsigned arithmetic may overflow; it wraps
    // modulo 2 to the 32.
    std::uint32_t seed = 1;
    for (char &byte : noise) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<char>(seed >> 16);
    }
    const QByteArray quarter = noise.left(2048);
    QTest::newRow("a 24:32 read as 24:64") << noise.left(4096).repeated(2) << "24:64" << 4096 << "24:32";
    QTest::newRow("a 24:128 read as 24:512") << noise.repeated(8) << "24:512" << 8192 << "24:64";
    QTest::newRow("repeating every 256 bytes: the smallest size that addresses alike")
        << pattern(256, 1).repeated(32) << "24:64" << 4096 << "24:32";
    // The repeating size is still reported, 2048, but no chip is named, which the empty name
    // stands for.
    QTest::newRow("no smaller size addresses alike") << quarter.repeated(2) << "24:32" << 2048 << "";
    QTest::newRow("93C:86 holding a 93C:76 twice")
        << noise.left(1024).repeated(2) << "93C:86" << 1024 << "93C:76";
    QTest::newRow("content that does not repeat") << noise << "24:64" << 0 << "";
    // All-FF content repeats at any distance and so proves nothing about the chip.
    QTest::newRow("an erased chip") << QByteArray(8192, char(0xFF)) << "24:64" << 0 << "";
    QTest::newRow("upper half differs in its last byte") << noise.left(4096) + noise.left(4095) + "x"
                                                         << "24:64" << 0 << "";
    QByteArray firstChanged = noise.left(4096);
    firstChanged[0] = char(~firstChanged[0]);
    QTest::newRow("upper half differs in its first byte")
        << noise.left(4096) + firstChanged << "24:64" << 0 << "";
    QByteArray erasedButOne(8192, char(0xFF));
    erasedButOne[4096] = 0;
    QTest::newRow("an erased chip but the first byte of its upper half")
        << erasedButOne << "24:64" << 0 << "";
    // The halves are equal and each holds one byte that is not FF, which is enough to tell the
    // chip from an erased one.
    const QByteArray startsOtherwise = QByteArray(1, '\0') + QByteArray(4095, char(0xFF));
    QTest::newRow("erased but for the first byte of each half")
        << startsOtherwise.repeated(2) << "24:64" << 4096 << "24:32";
    // Bytes 0 and 4096 differ, so the content does not repeat at 4096; it does at 8192, the length
    // of one copy.
    QTest::newRow("a 24:64 read as 24:128 whose quarters differ in their first byte")
        << (noise.left(4096) + firstChanged).repeated(2) << "24:128" << 8192 << "24:64";
}

void tst_ChipOperations::wrapSuspicion() {
    QFETCH(QByteArray, content);
    QFETCH(QString, selected);
    QFETCH(int, size);
    QFETCH(QString, named);
    const std::optional<ChipPosition> chip = ParseChipName(selected.toStdString());
    QVERIFY(chip);
    // SuspectWrap gets a pointer without a length and has only the chip to tell it the capacity,
    // so a row must supply exactly that many bytes.
    QCOMPARE(std::uint32_t(content.size()), SizeRow(*chip).capacity);
    const std::optional<WrapSuspicion> wrap =
        SuspectWrap(reinterpret_cast<const std::uint8_t *>(content.constData()), *chip);
    QCOMPARE(wrap ? int(wrap->size) : 0, size);
    if (wrap)
        QCOMPARE(wrap->chip ? QString::fromStdString(ChipName(*wrap->chip)) : QString(), named);
}

void tst_ChipOperations::guardsTurnAwayWithoutAWord() {
    OperationsRig rig({"--chip", "24:64"});
    QVERIFY(rig.start());
    // The reasons are collected in the order of the calls, two for the missing image and two for
    // the pending output, because the panel's event is the same for all four.
    QList<Refusal> refusals;
    // No file chosen yet.
    refusals << rig.ops.WriteChip(rig.chip, rig.memory).refusal
             << rig.ops.CompareChip(rig.chip, rig.memory).refusal;
    // A new, empty output file is pending.
    QCOMPARE(rig.choose(rig.file("out.bin")).kind, ChoiceKind::Created);
    refusals << rig.ops.WriteChip(rig.chip, rig.memory).refusal
             << rig.ops.CompareChip(rig.chip, rig.memory).refusal;
    // The caller has given up (Ctrl-C, the window closed): nothing starts any more.
    QCOMPARE(rig.load(pattern(10), "in.bin").kind, ChoiceKind::Loaded);
    // Loading a real file has cleared both earlier reasons, so only the raised wake can stop the
    // five calls below. It is still in force at the last of them, so this part has to come after
    // the refusals.
    rig.link.Wake().Raise();
    QList<OperationOutcome> outcomes;
    outcomes << rig.ops.WriteChip(rig.chip, rig.memory).outcome
             << rig.ops.CompareChip(rig.chip, rig.memory).outcome << rig.read(rig.file("in.bin")).outcome
             << rig.ops.IdentifyProgrammer().outcome << rig.ops.ProbeChip(rig.chip).outcome;

    QCOMPARE(refusals, (QList<Refusal>{Refusal::NoImage, Refusal::NoImage, Refusal::OutputPending,
                                       Refusal::OutputPending}));
    QCOMPARE(outcomes, QList<OperationOutcome>(5, OperationOutcome::Interrupted));
    QCOMPARE(rig.panel.events, QList<PanelEvent>(4, told(OperationOutcome::Refused)) +
                                   QList<PanelEvent>(5, told(OperationOutcome::Interrupted)));
    QVERIFY(rig.panel.progressPositions.isEmpty());
    QVERIFY(!rig.port.Open());
    QVERIFY(rig.requestsUntilNow().isEmpty());
}

void tst_ChipOperations::noReplyToSelect() {
    OperationsRig rig({"--silent"});
    QVERIFY(rig.start());
    QCOMPARE(rig.load(pattern(64)).kind, ChoiceKind::Loaded);
    rig.ops.WriteChip(rig.chip, rig.memory);
    QCOMPARE(rig.panel.events, QList<PanelEvent>{told(OperationOutcome::NoConnection)});
    // The select is not repeated, unlike a block, and the deselect is sent even though the device
    // never answered.
    QCOMPARE(rig.device.requests(), (QList<QByteArray>{SelectStartUpChip, Deselect}));
    QVERIFY(rig.panel.progressPositions.isEmpty());
    verifyAtRest(rig);
}

void tst_ChipOperations::portThatDoesNotExist() {
    OperationsRig rig({});
    QVERIFY(rig.start());
    // The variable gives COM4 its device path, which comes back in the failure below; nothing
    // exists at that path, so opening fails with NotFound.
    const ScopedEnvironment com4("ORMIS24_COM4", "/nonexistent/ormis-com4");
    rig.port.SetComNumber(4);
    QCOMPARE(rig.load(pattern(64)).kind, ChoiceKind::Loaded);
    const OperationResult result = rig.ops.CompareChip(rig.chip, rig.memory);
    QCOMPARE(rig.panel.events, QList<PanelEvent>{told(OperationOutcome::PortFailed)});
    QCOMPARE(result.outcome, OperationOutcome::PortFailed);
    QCOMPARE(result.port.cause, PortFailureCause::NotFound);
    QCOMPARE(result.port.portName, QStringLiteral("COM4"));
    QCOMPARE(result.port.devicePath, QStringLiteral("/nonexistent/ormis-com4"));
    // Even an operation whose port never opened counts as started and has to report its end.
    verifyAtRest(rig);
    QVERIFY(rig.requestsUntilNow().isEmpty());
}

QTEST_GUILESS_MAIN(tst_ChipOperations)
#include "tst_chip_operations.moc"
