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

// Every failure a bench sees, end to end against the simulated device: the operation must end
// with the right message, the port closed, Busy clear and the buttons restored, and the chip and
// the files must hold exactly what they should. Never "OK!" with wrong data.
class tst_FaultMatrix : public QObject {
    Q_OBJECT
private slots:
    void faults_data();
    void faults();
    void hangUp_data();
    void hangUp();
    void repeatDropsTheRestOfABadReply_data();
    void repeatDropsTheRestOfABadReply();
    void portHeldByAnotherProgram_data();
    void portHeldByAnotherProgram();
    void saveToFullDisk();
    void saveToImmutableFile();
};

namespace {

enum Operation { Identify, Write, Read, Compare };

const QByteArray OldFile("old content");

double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The chip holds `chip`; Write and Compare work with `file`, Read replaces OldFile.
void prepare(OperationsRig &rig, Operation operation, const QByteArray &file) {
    rig.selectChip(0, 1); // "24 (I2C)" "02": 256 bytes, 8-byte pages
    if (operation == Read) {
        QCOMPARE(rig.load(OldFile).kind, ChoiceKind::Loaded);
        rig.panel.replaceAnswers = {true};
    } else if (operation != Identify) {
        QCOMPARE(rig.load(file).kind, ChoiceKind::Loaded);
    }
}

OperationResult run(OperationsRig &rig, Operation operation) {
    switch (operation) {
    case Identify:
        return rig.ops.IdentifyProgrammer();
    case Write:
        return rig.ops.WriteChip(rig.chip, rig.memory);
    case Read:
        return rig.read(rig.file("data.bin"));
    case Compare:
        return rig.ops.CompareChip(rig.chip, rig.memory);
    }
    return {};
}

// The operation reported exactly one outcome, this one, after the overwrite question of a Read.
void verifyTold(const OperationsRig &rig, Operation operation, const OperationResult &result,
                OperationOutcome outcome) {
    QCOMPARE(result.outcome, outcome);
    QList<PanelEvent> expected{told(outcome)};
    if (operation == Read)
        expected.prepend(asked());
    QCOMPARE(rig.panel.events, expected);
}

void verifyEnd(OperationsRig &rig, Operation operation, bool succeeded, const QByteArray &chip,
               const QByteArray &file) {
    QVERIFY(!rig.port.Open());
    if (operation != Identify) {
        QCOMPARE(rig.panel.started, 1);
        QCOMPARE(rig.panel.finished, 1);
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
    if (operation == Write && succeeded)
        QCOMPARE(rig.device.chipDump(), file);
}

} // namespace

void tst_FaultMatrix::faults_data() {
    QTest::addColumn<int>("operation");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<OperationOutcome>("outcome");

    const OperationOutcome ok = OperationOutcome::Done;
    const OperationOutcome noConnection = OperationOutcome::NoConnection;
    const OperationOutcome noChip = OperationOutcome::NoChip;
    // Request 1 selects the chip, so the third block is request 4 (until a block is repeated).
    QTest::newRow("i: no device") << int(Identify) << QStringList{"--silent"} << noConnection;
    QTest::newRow("write: no device") << int(Write) << QStringList{"--silent"} << noConnection;
    QTest::newRow("read: no device") << int(Read) << QStringList{"--silent"} << noConnection;
    QTest::newRow("compare: no device") << int(Compare) << QStringList{"--silent"} << noConnection;
    QTest::newRow("read: silent from block 3")
        << int(Read) << QStringList{"--drop", "4,5,6,7"} << noConnection;
    QTest::newRow("write: silent from block 3")
        << int(Write) << QStringList{"--drop", "4,5,6,7"} << noConnection;
    QTest::newRow("read: answered at the fourth attempt")
        << int(Read) << QStringList{"--drop", "4,5,6"} << ok;
    QTest::newRow("write: answered at the fourth attempt")
        << int(Write) << QStringList{"--drop", "4,5,6"} << ok;
    QTest::newRow("compare: answered at the fourth attempt")
        << int(Compare) << QStringList{"--drop", "4,5,6"} << ok;
    QTest::newRow("read: bad checksum") << int(Read) << QStringList{"--bad-crc", "4"} << ok;
    QTest::newRow("write: bad checksum") << int(Write) << QStringList{"--bad-crc", "4"} << ok;
    QTest::newRow("read: stray bytes before a reply")
        << int(Read) << QStringList{"--stray", "4:AABBCC"} << ok;
    QTest::newRow("write: stray bytes before a reply") << int(Write) << QStringList{"--stray", "4:3C"} << ok;
    QTest::newRow("compare: stray bytes before a reply")
        << int(Compare) << QStringList{"--stray", "4:00"} << ok;
    QTest::newRow("read: replies in 1-byte pieces") << int(Read) << QStringList{"--chunk", "1:1"} << ok;
    QTest::newRow("read: reply 0.9 s late") << int(Read) << QStringList{"--late", "4:900"} << ok;
    // A reply past the one-second limit: the repeated request is answered by the late reply, and
    // the device still owes the answer to the repeat. On a paced line that answer arrives on
    // its own, where it could pass for the reply to the next block.
    const QStringList paced{"--baud", "115200"};
    QTest::newRow("read: reply 1.2 s late") << int(Read) << paced + QStringList{"--late", "4:1200"} << ok;
    QTest::newRow("compare: reply 1.2 s late")
        << int(Compare) << paced + QStringList{"--late", "4:1200"} << ok;
    QTest::newRow("write: reply 1.2 s late") << int(Write) << paced + QStringList{"--late", "4:1200"} << ok;
    QTest::newRow("write: two replies 1.2 s late")
        << int(Write) << paced + QStringList{"--late", "4:1200", "--late", "9:1200"} << ok;
    // Noise that fills the wait for the second block's reply by itself, the reply coming only after
    // the request has been repeated: it answers the repeat, and the repeat's own reply, owed, must
    // not answer the next request (the line is paced slowly so that it comes apart from the other).
    // For a write, every status would then be the previous page's, and the last page's refusal
    // would be taken for the deselect's answer.
    const QStringList noiseApart{"--baud", "2400", "--stray-gap", "3:500"};
    QTest::newRow("read: noise ahead of a reply that follows it")
        << int(Read) << noiseApart + QStringList{"--stray", "3:" + QString(80, QLatin1Char('0'))} << ok;
    QTest::newRow("write: noise ahead of a reply that follows it")
        << int(Write) << noiseApart + QStringList{"--stray", "3:CCA8192C2F15", "--write-error-at", "33"}
        << OperationOutcome::WriteFailed;
    // Replies late past the limit side by side, or a late reply with another fault close behind:
    // the repeat's own reply may come at any time or never, and must never pass for the answer to
    // a later block (in a write: a later page's status, the last page's refusal lost to the
    // deselect). Request 3 is the second block; with a paced line each reply arrives on its own.
    struct Late {
        const char *name;
        QStringList faults;
    };
    const Late lateRows[] = {
        {"two adjacent replies late", {"--late", "3:1200", "--late", "4:1300"}},
        {"three adjacent replies late", {"--late", "3:1200", "--late", "4:1300", "--late", "5:1400"}},
        {"late, the repeat's reply later still", {"--late", "6:1100", "--late", "7:1900"}},
        {"two late, then a lost reply", {"--late", "3:1200", "--late", "4:1300", "--drop", "5"}},
        {"two late, then a bad checksum", {"--late", "3:1200", "--late", "4:1300", "--bad-crc", "5"}},
        {"two late, then a reply split", {"--late", "3:1200", "--late", "4:1300", "--split", "5:3:400"}},
    };
    for (const Late &row : lateRows) {
        QTest::addRow("read: %s", row.name) << int(Read) << paced + row.faults << ok;
        QTest::addRow("compare: %s", row.name) << int(Compare) << paced + row.faults << ok;
    }
    // A write counts its write requests from 1 for --write-error-at; request 1 is the select. Out
    // of step, a page's refusal passes for the next page's answer, and the last page's is lost to
    // the deselect; behind a late answer, the refusal of the page's repeat must not be dropped.
    const Late lateWrites[] = {
        {"two adjacent replies late, the last page refused",
         {"--late", "3:1200", "--late", "4:1300", "--write-error-at", "33"}},
        {"three adjacent replies late, a page refused",
         {"--late", "3:1200", "--late", "4:1300", "--late", "5:1400", "--write-error-at", "5"}},
        {"late, the repeat's reply later still, the last page refused",
         {"--late", "6:1100", "--late", "7:1900", "--write-error-at", "33"}},
        {"two late, then a reply split, the last page refused",
         {"--late", "3:1200", "--late", "4:1300", "--split", "10:2:300", "--write-error-at", "33"}},
        {"the repeat of a late page refused", {"--late", "3:1200", "--write-error-at", "3"}},
    };
    for (const Late &row : lateWrites)
        QTest::addRow("write: %s", row.name)
            << int(Write) << paced + row.faults << OperationOutcome::WriteFailed;
    QTest::newRow("read: empty socket") << int(Read) << QStringList{"--empty"} << noChip;
    QTest::newRow("read: another family in the socket")
        << int(Read) << QStringList{"--chip", "25:020"} << noChip;
    QTest::newRow("compare: another family in the socket")
        << int(Compare) << QStringList{"--chip", "25:020"} << noChip;
    QTest::newRow("write: write error")
        << int(Write) << QStringList{"--write-error-at", "3"} << OperationOutcome::WriteFailed;
}

void tst_FaultMatrix::faults() {
    QFETCH(int, operation);
    QFETCH(QStringList, options);
    QFETCH(OperationOutcome, outcome);
    const auto op = static_cast<Operation>(operation);
    if (!options.contains("--chip") && !options.contains("--empty"))
        options << "--chip"
                << "24:02";
    const QByteArray chip = pattern(256, 1);
    // Write puts a new content on the chip; Compare expects the chip as it is.
    const QByteArray file = op == Write ? pattern(256, 99) : chip;
    OperationsRig rig(options);
    QVERIFY(rig.start(options.contains("--empty") ? QByteArray() : chip));
    prepare(rig, op, file);

    const OperationResult result = run(rig, op);

    const bool succeeded = outcome == OperationOutcome::Done;
    verifyTold(rig, op, result, outcome);
    verifyEnd(rig, op, succeeded, chip, file);
    if (op == Write && !succeeded)
        QVERIFY(rig.device.chipDump() != file);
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
        OperationsRig rig({"--chip", "24:02", "--hangup-after", hangUpAfter});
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
    OperationsRig rig({"--chip", "24:02"});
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
    OperationsRig rig(QStringList{"--chip", "24:02"} + options);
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
    OperationsRig rig({"--chip", "24:02"});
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
    OperationsRig rig({"--chip", "24:512"});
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
    OperationsRig rig({"--chip", "24:02"});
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
