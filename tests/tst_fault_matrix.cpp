#include "session/device_session.h"
#include "simulator/sim_options.h"
#include "tests/support/memory_rig.h"
#include "tests/support/operations_rig.h"
#include "tests/support/test_bytes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <csignal>
#include <sys/resource.h>

// Every failure a bench sees: the operation must end with the right message, the port closed and
// the panel put back, and the chip and the files must hold exactly what they should. Never "OK!"
// with wrong data. The protocol's rows run in process, the simulator's device and line behind a
// port in memory, where a reply seconds late costs nothing; a few of them run end to end as well,
// against ormis24-sim through the real port layer, and must send the same frames. What needs a real
// port (a hang-up, a port held by another program, a program slow to read it, a full disk) runs end
// to end only.
class tst_FaultMatrix : public QObject {
    Q_OBJECT
private slots:
    void faults_data();
    void faults();
    void faultsEndToEnd_data();
    void faultsEndToEnd();
    void hangUp_data();
    void hangUp();
    void repeatDropsTheRestOfABadReply_data();
    void repeatDropsTheRestOfABadReply();
    void portHeldByAnotherProgram_data();
    void portHeldByAnotherProgram();
    void saveToFullDisk();
    void saveToImmutableFile();
};

// Each row names only the faults it puts on the line (`{.badCrc = {4}}`); the others keep their
// defaults, which GCC 12 takes for forgotten members.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using ormis::sim::LineFaults;

// WriteVerify: a write and its verify, a Compare run right after it on the same programmer, as the
// command line and the window run them.
enum Operation { Identify, Write, Read, Compare, WriteVerify };

const QByteArray OldFile("old content");

double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One row of the table: the operation, the device, its line, and how the operation must end.
struct Row {
    QString name;
    Operation operation = Read;
    LineFaults line;
    OperationOutcome outcome = OperationOutcome::Done;
    QString chip = QStringLiteral("24:02"); // the chip in the socket; empty: none
    std::set<unsigned> failingWrites;       // write requests the device refuses, counted from 1
    bool endToEnd = false;                  // run against ormis24-sim too, with the same frames
};

QList<Row> faultRows() {
    const OperationOutcome ok = OperationOutcome::Done;
    const OperationOutcome noConnection = OperationOutcome::NoConnection;
    const OperationOutcome noChip = OperationOutcome::NoChip;
    const OperationOutcome refused = OperationOutcome::WriteFailed;
    constexpr unsigned Paced = 115200;
    QList<Row> rows;
    auto add = [&](const QString &name, Operation operation, LineFaults line,
                   OperationOutcome outcome) -> Row & {
        rows.append({name, operation, std::move(line), outcome});
        return rows.last();
    };
    // Request 1 selects the chip, so the third block is request 4 (until a block is repeated).
    add("i: no device", Identify, {.silent = true}, noConnection).endToEnd = true;
    add("write: no device", Write, {.silent = true}, noConnection);
    add("read: no device", Read, {.silent = true}, noConnection).endToEnd = true;
    add("compare: no device", Compare, {.silent = true}, noConnection);
    add("read: silent from block 3", Read, {.drop = {4, 5, 6, 7}}, noConnection);
    add("write: silent from block 3", Write, {.drop = {4, 5, 6, 7}}, noConnection);
    add("read: answered at the fourth attempt", Read, {.drop = {4, 5, 6}}, ok);
    add("write: answered at the fourth attempt", Write, {.drop = {4, 5, 6}}, ok);
    add("compare: answered at the fourth attempt", Compare, {.drop = {4, 5, 6}}, ok);
    add("read: bad checksum", Read, {.badCrc = {4}}, ok);
    add("write: bad checksum", Write, {.badCrc = {4}}, ok);
    add("read: stray bytes before a reply", Read, {.strayBefore = {{4, {0xAA, 0xBB, 0xCC}}}}, ok);
    add("write: stray bytes before a reply", Write, {.strayBefore = {{4, {0x3C}}}}, ok);
    add("compare: stray bytes before a reply", Compare, {.strayBefore = {{4, {0x00}}}}, ok);
    add("read: replies in 1-byte pieces", Read, {.chunkSize = 1, .chunkGapMs = 1}, ok).endToEnd = true;
    add("read: reply 0.9 s late", Read, {.lateMs = {{4, 900}}}, ok).endToEnd = true;
    // A reply past the one-second limit: the repeated request is answered by the late reply, and
    // the device still owes the answer to the repeat. On a paced line that answer arrives on
    // its own, where it could pass for the reply to the next block.
    add("read: reply 1.2 s late", Read, {.lateMs = {{4, 1200}}, .baud = Paced}, ok);
    add("compare: reply 1.2 s late", Compare, {.lateMs = {{4, 1200}}, .baud = Paced}, ok);
    add("write: reply 1.2 s late", Write, {.lateMs = {{4, 1200}}, .baud = Paced}, ok);
    add("write: two replies 1.2 s late", Write, {.lateMs = {{4, 1200}, {9, 1200}}, .baud = Paced}, ok);
    // Noise that fills the wait for the second block's reply by itself, the reply coming only after
    // the request has been repeated: it answers the repeat, and the repeat's own reply, owed, must
    // not answer the next request (the line is paced slowly so that it comes apart from the other).
    // For a write, every status would then be the previous page's, and the last page's refusal
    // would be taken for the deselect's answer.
    add("read: noise ahead of a reply that follows it", Read,
        {.strayBefore = {{3, ormis::sim::Bytes(40, 0x00)}}, .strayGapMs = {{3, 500}}, .baud = 2400}, ok);
    add("write: noise ahead of a reply that follows it", Write,
        {.strayBefore = {{3, {0xCC, 0xA8, 0x19, 0x2C, 0x2F, 0x15}}}, .strayGapMs = {{3, 500}}, .baud = 2400},
        refused)
        .failingWrites = {33};
    // Replies late past the limit side by side, or a late reply with another fault close behind:
    // the repeat's own reply may come at any time or never, and must never pass for the answer to
    // a later block (in a write: a later page's status, the last page's refusal lost to the
    // deselect). Request 3 is the second block; with a paced line each reply arrives on its own.
    const std::pair<const char *, LineFaults> lateRows[] = {
        {"two adjacent replies late", {.lateMs = {{3, 1200}, {4, 1300}}, .baud = Paced}},
        {"three adjacent replies late", {.lateMs = {{3, 1200}, {4, 1300}, {5, 1400}}, .baud = Paced}},
        {"late, the repeat's reply later still", {.lateMs = {{6, 1100}, {7, 1900}}, .baud = Paced}},
        {"two late, then a lost reply", {.drop = {5}, .lateMs = {{3, 1200}, {4, 1300}}, .baud = Paced}},
        {"two late, then a bad checksum", {.badCrc = {5}, .lateMs = {{3, 1200}, {4, 1300}}, .baud = Paced}},
        {"two late, then a reply split",
         {.lateMs = {{3, 1200}, {4, 1300}}, .splits = {{5, {{3, 400}}}}, .baud = Paced}},
    };
    for (const auto &[name, line] : lateRows) {
        add(QStringLiteral("read: %1").arg(QLatin1String(name)), Read, line, ok);
        add(QStringLiteral("compare: %1").arg(QLatin1String(name)), Compare, line, ok);
    }
    // A write counts its write requests from 1 for the device's refusals; request 1 is the select.
    // Out of step, a page's refusal passes for the next page's answer, and the last page's is lost
    // to the deselect; behind a late answer, the refusal of the page's repeat must not be dropped.
    const std::tuple<const char *, LineFaults, unsigned> lateWrites[] = {
        {"two adjacent replies late, the last page refused",
         {.lateMs = {{3, 1200}, {4, 1300}}, .baud = Paced},
         33},
        {"three adjacent replies late, a page refused",
         {.lateMs = {{3, 1200}, {4, 1300}, {5, 1400}}, .baud = Paced},
         5},
        {"late, the repeat's reply later still, the last page refused",
         {.lateMs = {{6, 1100}, {7, 1900}}, .baud = Paced},
         33},
        {"two late, then a reply split, the last page refused",
         {.lateMs = {{3, 1200}, {4, 1300}}, .splits = {{10, {{2, 300}}}}, .baud = Paced},
         33},
        {"the repeat of a late page refused", {.lateMs = {{3, 1200}}, .baud = Paced}, 3},
    };
    for (const auto &[name, line, failing] : lateWrites)
        add(QStringLiteral("write: %1").arg(QLatin1String(name)), Write, line, refused).failingWrites = {
            failing};
    add("read: empty socket", Read, {}, noChip).chip.clear();
    add("read: another family in the socket", Read, {}, noChip).chip = QStringLiteral("25:020");
    add("compare: another family in the socket", Compare, {}, noChip).chip = QStringLiteral("25:020");
    Row &writeError = add("write: write error", Write, {}, refused);
    writeError.failingWrites = {3};
    writeError.endToEnd = true;

    // The select is asked again like a block, whether it is the operation's first, the verify's
    // after a write or the one behind a barrier; whatever answers any try answers it.
    add("read: the select's reply 1.1 s late", Read, {.lateMs = {{1, 1100}}, .baud = Paced}, ok);
    add("write: the select's reply 1.1 s late", Write, {.lateMs = {{1, 1100}}, .baud = Paced}, ok);
    add("read: a stray byte before the select's reply", Read, {.strayBefore = {{1, {0x3C}}}}, ok);
    add("read: the select's reply split", Read, {.splits = {{1, {{2, 1500}}}}, .baud = Paced}, ok);
    add("compare: the select's reply spoilt", Compare, {.badCrc = {1}}, ok);
    add("write and verify: the verify's select late", WriteVerify, {.lateMs = {{35, 1100}}, .baud = Paced},
        ok);
    // A line that answered a moment ago is no silent one: the verify's select is asked four times.
    add("write and verify: the verify's select 2.5 s late", WriteVerify,
        {.lateMs = {{35, 2500}}, .baud = Paced}, ok);
    add("read: the select behind a barrier late", Read,
        {.lateMs = {{3, 1200}, {4, 1300}, {6, 1200}}, .baud = Paced}, ok);
    // A write's closing deselect owes its reply when the verify starts: the verify's select is
    // answered behind it.
    add("write and verify: the deselect's reply 1.2 s late at the seam", WriteVerify,
        {.lateMs = {{34, 1200}}, .baud = Paced}, ok);
    add("write and verify: the deselect's reply 2.5 s late at the seam", WriteVerify,
        {.lateMs = {{34, 2500}}, .baud = Paced}, ok);
    // A barrier is asked again like a block: a block's reply lost, then the barrier's deselect
    // reply, then the next one's.
    add("compare: a block's reply lost, then two of the barrier's", Compare, {.drop = {3, 5, 6}}, ok);
    add("read: a block's reply lost, then two of the barrier's", Read, {.drop = {3, 5, 6}}, ok);
    // The barrier waits for what is owed ahead of it: the replies queue behind one 2.1 s late.
    add("read: the select's reply and the next late by 1.1 and 2.1 s", Read,
        {.lateMs = {{1, 1100}, {2, 2100}}, .baud = Paced}, ok);
    add("read: two replies late by 1.2 and 2.9 s", Read, {.lateMs = {{3, 1200}, {4, 2900}}, .baud = Paced},
        ok);
    // Noise and the head of the reply behind it make a frame with a right checksum; the reply's
    // last bytes come right behind it, with nothing owed: the block is asked again.
    add("read: noise forging a block with the head of its reply", Read, {.forged = {3}}, ok);
    add("compare: noise forging a block with the head of its reply", Compare, {.forged = {3}}, ok);
    add("write: noise forging a page's status with the head of its reply", Write, {.forged = {3}}, ok);
    add("read: noise forging the select's reply", Read, {.forged = {1}}, ok);
    add("read: a block's reply lost, the repeat's forged", Read, {.drop = {3}, .forged = {4}}, ok);
    add("read: a block's reply late, the repeat's forged", Read, {.lateMs = {{3, 1200}}, .forged = {4}}, ok);
    add("write: a page's status lost, the repeat's forged", Write, {.drop = {3}, .forged = {4}}, ok);
    add("read: noise and a forged frame ahead of a block's reply", Read,
        {.strayBefore = {{3, {0x55}}}, .forged = {3}}, ok);
    return rows;
}

// The chip operations over the port in memory, with a folder for the data file, run as the window's
// relay runs them through its session: the request made by the window's own builders, the panel told
// it started, the outcome (unless the identification was shown on the way), the bar back and the
// end; a Read's bytes go into the image first.
struct LineRig : MemoryRig {
    LineRig(ormis::sim::DeviceConfig device, LineFaults line)
        : MemoryRig("24:02", std::move(device), std::move(line)), ops{*this} {}
    void selectChip(int family, int size) { chip.select({family, size}); }
    QString file(const QString &name) const { return dir.filePath(name); }
    ChoiceResult load(const QByteArray &bytes) {
        writeFile(file("data.bin"), bytes);
        return ChooseDataFile(memory, file("data.bin"), FileFormat::PlainBinary);
    }
    OperationResult read(const QString &path) { return run(ReadIntoChosenFile(chip, memory, path)); }
    QByteArray imageBytes(int count) const {
        return QByteArray(reinterpret_cast<const char *>(memory.Image.data()), count);
    }
    QByteArray chipNow() const { return port.chip(); }
    QList<QByteArray> requestsSent() const { return port.requests(); }

    OperationResult run(const OperationRequest &request) {
        panel.OperationStarted(request);
        const qsizetype toldBefore = panel.results.size();
        const qsizetype movesBefore = panel.progressPositions.size();
        const OperationResult result = PerformRequest(operations, request);
        ApplyRead(memory, result);
        if (panel.results.size() == toldBefore)
            panel.ShowOutcome(result);
        if (panel.progressPositions.size() > movesBefore)
            panel.SetProgressPosition(0);
        panel.OperationEnded(result);
        return result;
    }
    struct Operations {
        LineRig &rig;
        OperationResult IdentifyProgrammer() { return rig.run(IdentifyRequest()); }
        OperationResult WriteChip(const ChipSelection &chip, const MemoryImage &image) {
            return rig.run(WriteRequest(chip, image));
        }
        OperationResult CompareChip(const ChipSelection &chip, const MemoryImage &image) {
            return rig.run(CompareRequest(chip, image));
        }
    } ops;
    MemoryImage &memory = image;
    QTemporaryDir dir;
};

// The same end to end: ormis24-sim through the port layer.
struct DeviceRig : OperationsRig {
    using OperationsRig::OperationsRig;
    QByteArray chipNow() const { return device.chipDump(); }
    QList<QByteArray> requestsSent() const { return device.requests(); }
};

ormis::sim::DeviceConfig deviceOf(const Row &row, const QByteArray &content) {
    ormis::sim::DeviceConfig config;
    if (!row.chip.isEmpty())
        config.chip = ormis::sim::findChip(row.chip.toStdString());
    config.memory.assign(content.begin(), content.end());
    config.failingWrites = row.failingWrites;
    return config;
}

QStringList optionsOf(const Row &row) {
    QStringList options = row.chip.isEmpty() ? QStringList{"--empty"} : QStringList{"--chip", row.chip};
    QStringList failing;
    for (const unsigned n : row.failingWrites)
        failing << QString::number(n);
    if (!failing.isEmpty())
        options << "--write-error-at" << failing.join(',');
    for (const std::string &option : ormis::sim::lineFaultOptions(row.line))
        options << QString::fromStdString(option);
    return options;
}

// The chip holds `chip`; Write and Compare work with `file`, Read replaces OldFile.
template <typename Rig> void prepare(Rig &rig, Operation operation, const QByteArray &file) {
    rig.selectChip(0, 1); // "24 (I2C)" "02": 256 bytes, 8-byte pages
    if (operation == Read) {
        QCOMPARE(rig.load(OldFile).kind, ChoiceKind::Loaded);
        rig.panel.replaceAnswers = {true};
    } else if (operation != Identify) {
        QCOMPARE(rig.load(file).kind, ChoiceKind::Loaded);
    }
}

bool writes(Operation operation) {
    return operation == Write || operation == WriteVerify;
}

template <typename Rig> OperationResult run(Rig &rig, Operation operation) {
    switch (operation) {
    case Identify:
        return rig.ops.IdentifyProgrammer();
    case Write:
        return rig.ops.WriteChip(rig.chip, rig.memory);
    case Read:
        return rig.read(rig.file("data.bin"));
    case Compare:
        return rig.ops.CompareChip(rig.chip, rig.memory);
    case WriteVerify: {
        const OperationResult written = rig.ops.WriteChip(rig.chip, rig.memory);
        if (written.outcome != OperationOutcome::Done)
            return written;
        return rig.ops.CompareChip(rig.chip, rig.memory);
    }
    }
    return {};
}

// The operation reported exactly one outcome, this one, after the overwrite question of a Read; a
// verify's, after the write's "OK!".
template <typename Rig>
void verifyTold(const Rig &rig, Operation operation, const OperationResult &result,
                OperationOutcome outcome) {
    QCOMPARE(result.outcome, outcome);
    QList<PanelEvent> expected{told(outcome)};
    if (operation == Read)
        expected.prepend(asked());
    if (operation == WriteVerify)
        expected.prepend(told(OperationOutcome::Done));
    QCOMPARE(rig.panel.events, expected);
}

template <typename Rig>
void verifyEnd(Rig &rig, Operation operation, bool succeeded, const QByteArray &chip,
               const QByteArray &file) {
    QVERIFY(!rig.port.Open());
    if (operation != Identify) {
        const int operations = operation == WriteVerify ? 2 : 1;
        QCOMPARE(rig.panel.started, operations);
        QCOMPARE(rig.panel.finished, operations);
        QCOMPARE(rig.panel.progressPosition, 0);
    }
    if (operation == Read) {
        if (succeeded) {
            QCOMPARE(readFile(rig.file("data.bin")), chip);
            QCOMPARE(rig.imageBytes(256), chip);
            QCOMPARE(rig.memory.ImageLength, 256u);
        } else {
            QCOMPARE(readFile(rig.file("data.bin")), OldFile);
            QCOMPARE(rig.imageBytes(256), OldFile + QByteArray(256 - OldFile.size(), char(0xFF)));
            QCOMPARE(rig.memory.ImageLength, quint32(OldFile.size()));
        }
        QCOMPARE(QDir(rig.dir.path()).entryList(QDir::Files), QStringList{"data.bin"});
    }
    if (writes(operation) && succeeded)
        QCOMPARE(rig.chipNow(), file);
}

// Runs the row's operation on the rig and holds it to the row; the requests the device received.
template <typename Rig> QList<QByteArray> runRow(Rig &rig, const Row &row, const QByteArray &chip) {
    const QByteArray file = writes(row.operation) ? pattern(256, 99) : chip;
    prepare(rig, row.operation, file);
    const OperationResult result = run(rig, row.operation);
    verifyTold(rig, row.operation, result, row.outcome);
    const bool succeeded = row.outcome == OperationOutcome::Done;
    verifyEnd(rig, row.operation, succeeded, chip, file);
    if (writes(row.operation) && !succeeded)
        [&] { QVERIFY(rig.chipNow() != file); }();
    return rig.requestsSent();
}

} // namespace

Q_DECLARE_METATYPE(Row)

void tst_FaultMatrix::faults_data() {
    QTest::addColumn<Row>("row");
    for (const Row &row : faultRows())
        QTest::newRow(qPrintable(row.name)) << row;
}

void tst_FaultMatrix::faults() {
    QFETCH(Row, row);
    const QByteArray chip = pattern(256, 1);
    LineRig rig(deviceOf(row, row.chip.isEmpty() ? QByteArray() : chip), row.line);
    runRow(rig, row, chip);
}

void tst_FaultMatrix::faultsEndToEnd_data() {
    QTest::addColumn<Row>("row");
    for (const Row &row : faultRows())
        if (row.endToEnd)
            QTest::newRow(qPrintable(row.name)) << row;
}

// Through the real port layer, the device as ormis24-sim plays it: the same outcome, bytes and
// frames as in process.
void tst_FaultMatrix::faultsEndToEnd() {
    QFETCH(Row, row);
    const QByteArray chip = pattern(256, 1);
    LineRig inProcess(deviceOf(row, row.chip.isEmpty() ? QByteArray() : chip), row.line);
    const QList<QByteArray> expected = runRow(inProcess, row, chip);
    if (QTest::currentTestFailed())
        return;
    DeviceRig rig(optionsOf(row));
    QVERIFY(rig.start(row.chip.isEmpty() ? QByteArray() : chip));
    runRow(rig, row, chip);
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE(rig.requestsSent(), expected);
}

void tst_FaultMatrix::hangUp_data() {
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("hangUpAfter");
    QTest::newRow("identification") << int(Identify) << "1";
    QTest::newRow("write") << int(Write) << "5";
    QTest::newRow("read") << int(Read) << "5";
    QTest::newRow("compare") << int(Compare) << "5";
}

void tst_FaultMatrix::hangUp() {
    QFETCH(int, operation);
    QFETCH(QString, hangUpAfter);
    const auto op = static_cast<Operation>(operation);
    const QByteArray chip = pattern(256, 3);
    const QByteArray file = op == Write ? pattern(256, 42) : chip;
    {
        // The cable is pulled in the middle of the operation.
        DeviceRig rig({"--chip", "24:02", "--hangup-after", hangUpAfter});
        QVERIFY(rig.start(chip));
        prepare(rig, op, file);
        QElapsedTimer clock;
        clock.start();
        const OperationResult result = run(rig, op);
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        verifyTold(rig, op, result, OperationOutcome::NoConnection);
        verifyEnd(rig, op, false, chip, file);
        const double before = processorSeconds();
        QTest::qWait(1000);
        QVERIFY2(processorSeconds() - before < 0.2, "a core stays busy after the device vanished");
    }
    // The same operation on a working device then succeeds.
    DeviceRig rig({"--chip", "24:02"});
    QVERIFY(rig.start(chip));
    prepare(rig, op, file);
    const OperationResult result = run(rig, op);
    verifyTold(rig, op, result, OperationOutcome::Done);
    if (op == Identify)
        QCOMPARE(result.identity, (ProgrammerIdentity{0x01, 0x0A, {0x00, 0x1A, 0x2B, 0x3C}}));
    else
        verifyEnd(rig, op, true, chip, file);
}

void tst_FaultMatrix::repeatDropsTheRestOfABadReply_data() {
    QTest::addColumn<int>("operation");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("blockRequests");
    // Stray bytes ahead of the reply to request 3 (the second block) make its first bytes a bad
    // reply; the rest of it follows in pieces 10 ms apart, well inside the time the program gives
    // a reply's pieces to follow each other (a gap near that time makes the count of requests
    // depend on the machine's load). The write's rest is dropped with the input before the repeat,
    // so that reply never comes: the page is read back behind the answer, whose 37 bytes show that
    // nothing more is owed.
    QTest::newRow("read") << int(Read) << QStringList{"--stray", "3:3C3C3C", "--chunk", "34:10"} << 9;
    QTest::newRow("write") << int(Write) << QStringList{"--stray", "3:3C3C3C", "--chunk", "2:10"} << 34;
}

// The program is slow just as it repeats a request, as on a busy machine: by then the rest of the
// bad reply waits in the port, and must not head the answer to the repeat.
void tst_FaultMatrix::repeatDropsTheRestOfABadReply() {
    QFETCH(int, operation);
    QFETCH(QStringList, options);
    QFETCH(int, blockRequests);
    const auto op = static_cast<Operation>(operation);
    const QByteArray chip = pattern(256, 6);
    const QByteArray file = op == Write ? pattern(256, 61) : chip;
    DeviceRig rig(QStringList{"--chip", "24:02"} + options);
    QVERIFY(rig.start(chip));
    prepare(rig, op, file);

    QLoggingCategory::setFilterRules(QStringLiteral("ormis24.link.debug=true"));
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
            if (message.contains(QLatin1String("attempt 2 of 4")))
                QThread::msleep(1000);
        });
    const OperationResult result = run(rig, op);
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    verifyTold(rig, op, result, OperationOutcome::Done);
    verifyEnd(rig, op, true, chip, file);
    QCOMPARE(rig.blockRequests().size(), blockRequests); // the second block asked twice, no more
}

void tst_FaultMatrix::portHeldByAnotherProgram_data() {
    QTest::addColumn<int>("operation");
    QTest::newRow("identification") << int(Identify);
    QTest::newRow("write") << int(Write);
    QTest::newRow("read") << int(Read);
    QTest::newRow("compare") << int(Compare);
}

void tst_FaultMatrix::portHeldByAnotherProgram() {
    QFETCH(int, operation);
    const auto op = static_cast<Operation>(operation);
    const QByteArray chip = pattern(256, 4);
    DeviceRig rig({"--chip", "24:02"});
    QVERIFY(rig.start(chip));
    prepare(rig, op, chip);
    // Another program has the port open: here a second port layer, as a second copy would.
    SerialPortLayer other;
    other.SetComNumber(1);
    QVERIFY(other.SetOpen(true));

    const OperationResult result = run(rig, op);

    verifyTold(rig, op, result, OperationOutcome::PortFailed);
    QCOMPARE(result.port.cause, PortFailureCause::Busy);
    QCOMPARE(result.port.portName, QStringLiteral("COM1"));
    QCOMPARE(result.port.devicePath, rig.device.slavePath());
    verifyEnd(rig, op, false, chip, chip);
    QVERIFY(other.SetOpen(false));
    QVERIFY(rig.requestsUntilNow().isEmpty());
}

void tst_FaultMatrix::saveToFullDisk() {
    DeviceRig rig({"--chip", "24:512"});
    const QByteArray chip = pattern(65536, 5);
    QVERIFY(rig.start(chip));
    rig.selectChip(0, 9);
    QCOMPARE(rig.load(OldFile).kind, ChoiceKind::Loaded);
    rig.panel.replaceAnswers = {true};
    rig.panel.format = FileFormat::IntelHex; // 184,333 bytes of Intel HEX

    // The disk fills up after 64 KiB: writes beyond fail as they would with ENOSPC.
    rlimit saved{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
    const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    rig.panel.onProgress = [&](int position) {
        if (position == 65536) {
            rlimit small = saved;
            small.rlim_cur = 65536;
            setrlimit(RLIMIT_FSIZE, &small);
        }
    };
    const OperationResult result = rig.read(rig.file("data.bin"));
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previousHandler);

    verifyTold(rig, Read, result, OperationOutcome::FileFailed);
    QCOMPARE(result.file, FileError{FileErrorKind::CannotSave});
    QCOMPARE(readFile(rig.file("data.bin")), OldFile);
    QCOMPARE(QDir(rig.dir.path()).entryList(QDir::Files), QStringList{"data.bin"});
    QCOMPARE(rig.memory.ImageLength, quint32(OldFile.size()));
    QCOMPARE(rig.imageBytes(OldFile.size()), OldFile);
    QVERIFY(!rig.port.Open());
}

void tst_FaultMatrix::saveToImmutableFile() {
    DeviceRig rig({"--chip", "24:02"});
    QVERIFY(rig.start(pattern(256, 8)));
    rig.selectChip(0, 1);
    QCOMPARE(rig.load(OldFile).kind, ChoiceKind::Loaded);
    const QString path = rig.file("data.bin");
    // Root may write any file whatever its mode bits; only the immutable flag stops it. Some file
    // systems have none, and only root may set it.
    QVERIFY2(!QStandardPaths::findExecutable("chattr").isEmpty(),
             "chattr not found: install e2fsprogs (tools/install-deps.sh)");
    if (QProcess::execute("chattr", {"+i", path}) != 0)
        QSKIP("this filesystem has no immutable flag (chattr +i failed)");
    rig.panel.replaceAnswers = {true};
    const OperationResult result = rig.read(path);
    QProcess::execute("chattr", {"-i", path});
    verifyTold(rig, Read, result, OperationOutcome::FileFailed);
    QCOMPARE(result.file, FileError::OpenFailed(FileOpenFailure::Immutable));
    QCOMPARE(readFile(path), OldFile);
    QVERIFY(rig.requestsUntilNow().isEmpty());
}

QTEST_GUILESS_MAIN(tst_FaultMatrix)
#include "tst_fault_matrix.moc"
