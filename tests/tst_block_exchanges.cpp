#include "link/programmer_link.h"
#include "operations/chip_operations.h"
#include "tests/support/memory_rig.h"
#include "tests/support/request_script.h"
#include "tests/support/test_bytes.h"

#include <QTest>
#include <functional>

// The link's attempt rule and the accounting of replies still owed, through the operations, in
// process: the simulator's device behind a port in memory whose clock moves only as far as a wait
// needs it, so that replies seconds late cost nothing. Each case checks the requests the device
// received, in order, the outcome, and the bytes in the file image or on the chip.
class tst_BlockExchanges : public QObject {
    Q_OBJECT
private slots:
    void reads_data();
    void reads();
    void writes_data();
    void writes();
    void writeThenVerify_data();
    void writeThenVerify();
    void badLinesEndInTime_data();
    void badLinesEndInTime();
    void nothingAfterTheWakeUp();
};

namespace {

// The chip every case works on, "24 (I2C)" "02": 256 bytes in 8-byte pages.
constexpr const char *Chip = "24:02";

// The words of block requests of `kind` from `from` up to `to`, `step` bytes apart.
QString blocks(int from, int to, const char *kind, int step) {
    QStringList words;
    for (int address = from; address < to; address += step)
        words << QStringLiteral("%1%2").arg(QLatin1String(kind)).arg(address);
    return words.join(QLatin1Char(' '));
}

using ormis::sim::LineFaults;

// A line paced at 115200 baud, as the device's.
LineFaults paced(LineFaults faults) {
    faults.baud = 115200;
    return faults;
}

LineFaults late(std::map<unsigned, unsigned> lateMs) {
    LineFaults faults;
    faults.lateMs = std::move(lateMs);
    return faults;
}

} // namespace

Q_DECLARE_METATYPE(ormis::sim::LineFaults)

void tst_BlockExchanges::reads_data() {
    QTest::addColumn<LineFaults>("faults");
    QTest::addColumn<OperationOutcome>("outcome");
    QTest::addColumn<QString>("requests");

    const OperationOutcome done = OperationOutcome::Done;
    // Request 1 is the select, request 3 the block at 32 (until something is asked again).
    QTest::newRow("no fault") << LineFaults{} << done << "S " + blocks(0, 256, "R", 32) + " D";
    // The answer to the first try comes behind the repeat, the repeat's own right behind it: they
    // are all accounted for at once, and nothing more goes out.
    QTest::newRow("a reply 1.2 s late")
        << late({{3, 1200}}) << done << "S R0 R32 R32 " + blocks(64, 256, "R", 32) + " D";
    // The repeat's reply is later still: the deselect and the select again show that nothing is
    // still owed before the block at 64.
    QTest::newRow("two adjacent replies late")
        << late({{3, 1200}, {4, 1300}}) << done << "S R0 R32 R32 D S " + blocks(64, 256, "R", 32) + " D";
    // The deselect's reply is late too: the select, whose acknowledgement is shorter than anything
    // then owed, is the barrier instead.
    QTest::newRow("three adjacent replies late") << late({{3, 1200}, {4, 1300}, {5, 1400}}) << done
                                                 << "S R0 R32 R32 D S " + blocks(64, 256, "R", 32) + " D";
    // The barrier is asked again like a block: the select behind it follows its second try.
    LineFaults lostBarrier = late({{3, 1200}, {4, 1300}});
    lostBarrier.drop = {5};
    QTest::newRow("two late, the barrier's reply lost")
        << lostBarrier << done << "S R0 R32 R32 D D S " + blocks(64, 256, "R", 32) + " D";
    LineFaults twoLost = lostBarrier;
    twoLost.drop = {5, 6};
    QTest::newRow("two late, the barrier's first two replies lost")
        << twoLost << done << "S R0 R32 R32 D D D S " + blocks(64, 256, "R", 32) + " D";
    LineFaults nothingProves = lostBarrier;
    nothingProves.drop = {5, 6, 7, 8};
    QTest::newRow("two late, the barrier's four replies lost")
        << nothingProves << OperationOutcome::NoConnection << "S R0 R32 R32 D D D D D";
    // A lost reply cannot be told from a late one but by a barrier.
    LineFaults lost;
    lost.drop = {3};
    QTest::newRow("a lost reply") << lost << done << "S R0 R32 R32 D S " + blocks(64, 256, "R", 32) + " D";
    // A spoilt reply was the reply: the repeat's answer comes, and nothing is owed but, for all the
    // program knows, the first try's, which a barrier shows gone within a few tens of ms.
    LineFaults spoilt;
    spoilt.badCrc = {3};
    QTest::newRow("a bad checksum") << spoilt << done
                                    << "S R0 R32 R32 D S " + blocks(64, 256, "R", 32) + " D";
    // Noise and the whole reply behind it in one piece: the reply was there, nothing is owed.
    LineFaults noiseAhead;
    noiseAhead.strayBefore = {{3, {0x3C, 0x3C, 0x3C}}};
    QTest::newRow("noise, the whole reply behind it")
        << noiseAhead << done << "S R0 R32 R32 " + blocks(64, 256, "R", 32) + " D";
    // Noise fills the wait by itself and the reply follows half a second later: it answers the
    // repeat, and the repeat's own reply, owed, comes right behind it and is taken at once.
    LineFaults noiseApart;
    noiseApart.strayBefore = {{3, ormis::sim::Bytes(40, 0)}};
    noiseApart.strayGapMs = {{3, 500}};
    QTest::newRow("noise fills the wait, the reply behind it")
        << noiseApart << done << "S R0 R32 R32 " + blocks(64, 256, "R", 32) + " D";
    // The repeat's reply comes a tenth of a second behind: longer than its line time and an
    // adapter's latency, so a barrier shows where the stream stands.
    LineFaults repeatBehind = noiseApart;
    repeatBehind.lateMs = {{4, 600}};
    QTest::newRow("noise fills the wait, the repeat's reply 0.1 s behind the answer")
        << repeatBehind << done << "S R0 R32 R32 D S " + blocks(64, 256, "R", 32) + " D";
    // The select's reply cut in two, its rest too late: it comes with the second try's reply right
    // behind it, which is found there and answers, the acknowledgement still owed ahead of the first
    // block. The reply to the block at 32 comes cut in two as well: it is waited for whole, not taken
    // for noise.
    LineFaults splitTwice;
    splitTwice.splits = {{1, {{2, 1500}}}, {4, {{10, 400}}}};
    QTest::newRow("the select's reply and a block's split")
        << splitTwice << done << "S S " + blocks(0, 256, "R", 32) + " D";
    // A block's reply cut in two, its rest 1.16 s late: its tail and the repeat's reply come
    // together, and the repeat's wait ends on the tail and that reply's head. The reply is found
    // behind the tail; the one still owed is shown gone by the barrier, though the third request
    // of the block, had it gone out, would have been answered cut in two as well.
    LineFaults tailAhead;
    tailAhead.splits = {{3, {{2, 1160}}}, {5, {{10, 1389}}}};
    QTest::newRow("a split reply's tail ahead of the repeat's reply")
        << tailAhead << done << "S R0 R32 R32 D S " + blocks(64, 256, "R", 32) + " D";
    // A reply late and cut in two, whole only just after the fourth try has gone out: that try's
    // wait ends on its tail and the head of the second try's reply, the answers to the repeats a
    // few milliseconds behind.
    LineFaults lastTry = paced({});
    lastTry.lateMs = {{3, 1944}};
    lastTry.splits = {{3, {{18, 1062}}}};
    QTest::newRow("a late split reply's tail ahead of the fourth try's wait")
        << lastTry << done << "S R0 R32 R32 R32 R32 D S " + blocks(64, 256, "R", 32) + " D";
    // Nothing comes back to the select within its second: the deselect goes out, then the select's
    // reply comes cut in two, the deselect's behind it, then the second select's. The deselect's
    // status is still owed when the second select is answered by the first's acknowledgement: the
    // first block's listening must not take it for a status in place of data (an empty socket).
    LineFaults slowFirst;
    slowFirst.lateMs = {{1, 1789}};
    slowFirst.splits = {{1, {{3, 1154}}}};
    QTest::newRow("the select's reply late and cut in two, behind the deselect")
        << slowFirst << done << "S D S " + blocks(0, 256, "R", 32) + " D";
    LineFaults silent;
    silent.silent = true;
    QTest::newRow("no device") << silent << OperationOutcome::NoConnection << "S D";
    LineFaults fourLost;
    fourLost.drop = {3, 4, 5, 6};
    QTest::newRow("four lost replies")
        << fourLost << OperationOutcome::NoConnection << "S R0 R32 R32 R32 R32 D";
}

void tst_BlockExchanges::reads() {
    QFETCH(LineFaults, faults);
    QFETCH(OperationOutcome, outcome);
    QFETCH(QString, requests);
    const QByteArray chip = pattern(256, 7);
    MemoryRig rig(Chip, chip, {}, faults);
    rig.port.SetOpen(false);

    const OperationResult result = rig.operations.ReadChip(rig.chip, QString(), ExistingFile::Replace);

    QCOMPARE(result.outcome, outcome);
    QCOMPARE(RequestScript(rig.port.requests()), requests);
    if (outcome == OperationOutcome::Done)
        QCOMPARE(result.content, chip);
    else
        QVERIFY(result.content.isEmpty()); // only a whole chip is handed on
    QVERIFY(!rig.port.Open());
}

namespace {

// The device a write goes to: an erased chip, refusing the write requests given (counted from 1),
// taking `writeMs` to program a page.
ormis::sim::DeviceConfig erasedChip(std::set<unsigned> failingWrites = {}, unsigned writeMs = 0) {
    ormis::sim::DeviceConfig config;
    config.chip = ormis::sim::findChip(Chip);
    config.memory.assign(256, 0xFF);
    config.failingWrites = std::move(failingWrites);
    config.writeTimeMs = writeMs;
    return config;
}

ormis::sim::DeviceConfig emptySocket() {
    return {};
}

} // namespace

Q_DECLARE_METATYPE(ormis::sim::DeviceConfig)

void tst_BlockExchanges::writes_data() {
    QTest::addColumn<LineFaults>("faults");
    QTest::addColumn<ormis::sim::DeviceConfig>("device");
    QTest::addColumn<OperationOutcome>("outcome");
    QTest::addColumn<QString>("requests");

    const OperationOutcome done = OperationOutcome::Done;
    const OperationOutcome refused = OperationOutcome::WriteFailed;
    const QString all = PageWrites(0, 256, 8);
    const QString from16 = PageWrites(16, 256, 8);
    QTest::newRow("no fault") << LineFaults{} << erasedChip() << done << "S " + all + " D";
    QTest::newRow("a status 1.2 s late")
        << late({{3, 1200}}) << erasedChip() << done << "S W0+8 W8+8 W8+8 " + from16 + " D";
    // The repeat's status comes only when the device has programmed the page, 25 ms after the late
    // answer: the time a page takes is allowed for, and nothing more goes out.
    QTest::newRow("a status late, the repeat's behind a slow page")
        << late({{3, 975}}) << erasedChip({}, 25) << done << "S W0+8 W8+8 W8+8 " + from16 + " D";
    // Behind write statuses the barrier is a read of the block that holds the page, which shows
    // the page written. It waits for the status still owed, which comes 1.3 s after its request.
    QTest::newRow("two adjacent statuses late")
        << late({{3, 1200}, {4, 1300}}) << erasedChip() << done << "S W0+8 W8+8 W8+8 R0 " + from16 + " D";
    // The read back is a valid frame with one bit wrong in the page: the page is written again.
    LineFaults readBackWrong = late({{3, 1200}, {4, 1300}});
    readBackWrong.flips = {{5, {9}}};
    QTest::newRow("two adjacent statuses late, the page read back wrong")
        << readBackWrong << erasedChip() << done << "S W0+8 W8+8 W8+8 R0 W8+8 " + from16 + " D";
    // Out of step, the last page's refusal would pass for the deselect's answer.
    QTest::newRow("two adjacent statuses late, the last page refused")
        << late({{3, 1200}, {4, 1300}}) << erasedChip({33}) << refused
        << "S W0+8 W8+8 W8+8 R0 " + from16 + " D";
    // The first try's late status answers; the repeat's, a refusal, comes right behind it and is
    // that page's answer.
    QTest::newRow("the repeat of a late page refused")
        << late({{3, 1200}}) << erasedChip({3}) << refused << "S W0+8 W8+8 W8+8 D";
    // An empty socket answers every write with status 1: the late one that answers the repeat ends
    // the write, with nothing proven behind it.
    QTest::newRow("an empty socket, its statuses late")
        << late({{2, 1200}, {3, 1300}}) << emptySocket() << OperationOutcome::NoChip << "S W0+8 W0+8 D";
    LineFaults lost;
    lost.drop = {3};
    QTest::newRow("a lost status") << lost << erasedChip() << done << "S W0+8 W8+8 W8+8 R0 " + from16 + " D";
    // The first try failed on the device and its status was lost; the repeat wrote the page. The
    // read behind it shows the page as written.
    QTest::newRow("a lost refusal, the repeat written")
        << lost << erasedChip({2}) << done << "S W0+8 W8+8 W8+8 R0 " + from16 + " D";
}

void tst_BlockExchanges::writes() {
    QFETCH(LineFaults, faults);
    QFETCH(ormis::sim::DeviceConfig, device);
    QFETCH(OperationOutcome, outcome);
    QFETCH(QString, requests);
    const QByteArray file = pattern(256, 3);
    MemoryRig rig(Chip, device, paced(faults));
    std::copy(file.begin(), file.end(), rig.image.Image.begin());
    rig.image.ImageLength = 256;
    rig.image.MarkLoaded();

    const OperationResult result = rig.operations.WriteChip(rig.chip, ImageCopy(rig.image));

    QCOMPARE(result.outcome, outcome);
    QCOMPARE(RequestScript(rig.port.requests()), requests);
    if (outcome == OperationOutcome::Done)
        QCOMPARE(rig.port.chip(), file);
    else
        QVERIFY(rig.port.chip() != file);
    QVERIFY(!rig.port.Open());
}

void tst_BlockExchanges::writeThenVerify_data() {
    QTest::addColumn<LineFaults>("faults");
    QTest::addColumn<QString>("requests");
    const QString write = "S " + PageWrites(0, 256, 8) + " D";
    const QString verify = "S " + blocks(0, 256, "R", 32) + " D";
    QTest::newRow("no fault") << LineFaults{} << write + " " + verify;
    // The write's closing deselect is still owed when its verify begins: the verify's select is
    // answered behind it, asked once.
    QTest::newRow("the deselect's reply 1.2 s late") << late({{34, 1200}}) << write + " " + verify;
    QTest::newRow("the deselect's reply 2.5 s late") << late({{34, 2500}}) << write + " " + verify;
}

// A write and its verify, a Compare run right after on the same programmer, as the command line and
// the window run them.
void tst_BlockExchanges::writeThenVerify() {
    QFETCH(LineFaults, faults);
    QFETCH(QString, requests);
    const QByteArray file = pattern(256, 8);
    MemoryRig rig(Chip, QByteArray(256, char(0xFF)), {}, faults);
    rig.load(file);

    QCOMPARE(rig.write().outcome, OperationOutcome::Done);
    QCOMPARE(rig.compare().outcome, OperationOutcome::Done);

    QCOMPARE(RequestScript(rig.port.requests()), requests);
    QCOMPARE(rig.port.chip(), file);
}

namespace {

// The same fault on every reply the device sends.
LineFaults onEveryReply(std::function<void(LineFaults &, unsigned)> fault) {
    LineFaults faults;
    for (unsigned n = 1; n <= 64; ++n)
        fault(faults, n);
    return faults;
}

} // namespace

void tst_BlockExchanges::badLinesEndInTime_data() {
    QTest::addColumn<LineFaults>("faults");
    QTest::addColumn<QString>("requests");
    QTest::addColumn<double>("seconds"); // at most, on the port's clock

    // A second for the select, one for the closing exchange.
    QTest::newRow("no programmer") << onEveryReply([](LineFaults &f, unsigned) { f.silent = true; }) << "S D"
                                   << 2.01;
    // The select is asked four times, each try failing at once.
    QTest::newRow("every reply spoilt")
        << onEveryReply([](LineFaults &f, unsigned n) { f.badCrc.insert(n); }) << "S S S S D" << 0.01;
    QTest::newRow("every reply behind a flood of noise") << onEveryReply([](LineFaults &f, unsigned n) {
        for (int i = 0; i < 100; ++i)
            f.strayBefore[n].insert(f.strayBefore[n].end(), {0x3C, 0x55, 0xAA});
    }) << "S S S S D" << 0.15; // 300 bytes of noise take 26 ms of line time a reply
    // A barrier sorting the replies still owed out of what comes, and the line never going quiet:
    // a stream of start bytes, three minutes of it, each byte able to begin a reply. The barrier's
    // try ends by the latest the owed reply could come; its repeats, with nothing owed any more,
    // wait the protocol's own way and fail at once.
    LineFaults flood = paced(late({{3, 1200}, {4, 1300}}));
    flood.flood = {{5, 2'000'000}};
    QTest::newRow("a barrier's reply behind an endless flood of start bytes")
        << flood << "S R0 R32 R32 D D D D D" << 5.5;
}

// A line that never answers, or answers nothing but garbage, ends the operation within the times
// it always did, the deselect last on the line and nothing read.
void tst_BlockExchanges::badLinesEndInTime() {
    QFETCH(LineFaults, faults);
    QFETCH(QString, requests);
    QFETCH(double, seconds);
    MemoryRig rig(Chip, pattern(256, 5), {}, faults);

    const OperationResult result = rig.read();

    const double took = std::chrono::duration<double>(rig.port.Now().time_since_epoch()).count();
    qInfo("ended after %.3f s", took);
    QCOMPARE(result.outcome, OperationOutcome::NoConnection);
    QCOMPARE(RequestScript(rig.port.requests()), requests);
    QVERIFY2(took <= seconds, qPrintable(QString::number(took)));
    QCOMPARE(rig.image.ImageLength, 0u);
    QVERIFY(!rig.port.Open());
}

// Once the caller has given up, an operation sends nothing: not a select, not a deselect.
void tst_BlockExchanges::nothingAfterTheWakeUp() {
    MemoryRig rig(Chip, pattern(256, 1));
    rig.link.Wake().Raise();
    QCOMPARE(rig.operations.ReadChip(rig.chip, QString(), ExistingFile::Replace).outcome,
             OperationOutcome::Interrupted);
    QCOMPARE(rig.operations.ProbeChip(rig.chip).outcome, OperationOutcome::Interrupted);
    QCOMPARE(rig.operations.IdentifyProgrammer().outcome, OperationOutcome::Interrupted);
    QVERIFY(rig.port.requests().isEmpty());
    QVERIFY(!rig.port.Open());
}

QTEST_GUILESS_MAIN(tst_BlockExchanges)
#include "tst_block_exchanges.moc"
