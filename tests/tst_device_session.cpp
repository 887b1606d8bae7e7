#include "session/device_session.h"
#include "tests/support/operations_rig.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QTest>
#include <QThread>
#include <memory>

// The device session between its threads: requests run one after another on the session's own
// thread and each gives one result; only values cross, so the image a front end goes on using is
// read or changed there never; a question waits on the front end's thread and the one way to stop
// lets it go; a session going away ends its operation the orderly way first. Against the simulated
// device on a pseudo-terminal, through the real port layer.
class tst_DeviceSession : public QObject {
    Q_OBJECT
private slots:
    void requestsRunInOrderOnTheSessionsThread();
    void writeTakesTheImageAsItStoodWhenPosted();
    void readChangesTheImageOnlyAtItsEnd();
    void stoppedBeforeItRuns();
    void stopLetsAWaitingQuestionGo();
    void goneInTheMiddleOfARead();
    void goneWhileAQuestionWaits();
};

namespace {

const QByteArray Identify = QByteArray::fromHex("3C029171");
const QByteArray Release = QByteArray::fromHex("3C01D170");
const QByteArray Deselect = QByteArray::fromHex("3C1000000DB1");

// A panel that notes on which thread the operation calls it.
class ThreadNotingPanel final : public OperatorPanel {
public:
    QList<QThread *> threads;
    void SetProgressMaximum(int) override { threads << QThread::currentThread(); }
    void SetProgressPosition(int) override { threads << QThread::currentThread(); }
    bool ConfirmReplace(const QString &) override { return true; }
    std::optional<FileFormat> OutputFormat() override { return FileFormat::PlainBinary; }
    void ShowMismatch(const Difference &) override {}
    void ShowIdentification(const OperationResult &) override { threads << QThread::currentThread(); }
};

// Waits for the device's last request to be `request` without running this thread's event loop,
// so that nothing the session asks of this thread meanwhile is answered.
bool lastRequestComesUnanswered(const SimulatorProcess &device, const QByteArray &request) {
    QDeadlineTimer deadline(30000);
    while (device.lastRequest() != request && !deadline.hasExpired())
        QThread::msleep(5);
    return device.lastRequest() == request;
}

// A front end that goes away in the middle of things: its relay made on its own, beside the device
// and the old file, which outlive it.
struct LeavingFrontEnd {
    explicit LeavingFrontEnd(const QStringList &options) : device(options) {}
    bool start(ChipPosition position) {
        chip.select(position);
        path = dir.filePath("data.bin");
        if (!device.start() || !writeFile(path, Old))
            return false;
        relay = std::make_unique<SessionRelay>(panel, memory);
        relay->Port().SetComNumber(1);
        return ChooseDataFile(memory, path, FileFormat::PlainBinary).kind == ChoiceKind::Loaded;
    }
    // The old file as it was, and nothing left beside it.
    bool fileUntouched() const {
        return readFile(path) == Old &&
               QDir(dir.path()).entryList(QDir::Files | QDir::Hidden) == QStringList{"data.bin"};
    }

    static inline const QByteArray Old{"old content"};
    SimulatorProcess device;
    QTemporaryDir dir;
    QString path;
    RecordingPanel panel;
    MemoryImage memory;
    ChipSelection chip;
    std::unique_ptr<SessionRelay> relay;
};

} // namespace

// Posted one behind the other, each runs when the one before has ended, on the session's thread,
// and hands its result back once; Run waits for its own.
void tst_DeviceSession::requestsRunInOrderOnTheSessionsThread() {
    SimulatorProcess device({"--chip", "24:01", "--serial", "0A1B2C3D"});
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    ThreadNotingPanel panel;
    DeviceSession session(panel);
    session.Port().SetComNumber(1);
    ChipSelection chip;
    chip.select({0, 0});

    QList<OperationKind> ended;
    QList<QThread *> endedOn;
    std::mutex mutex;
    const auto noted = [&](OperationResult result) {
        const std::lock_guard lock(mutex);
        ended << result.operation;
        endedOn << QThread::currentThread();
    };
    session.Post(IdentifyRequest(), noted);
    session.Post(ProbeRequest(chip), noted);
    const OperationResult last = session.Run(IdentifyRequest());

    QCOMPARE(last.operation, OperationKind::Identify);
    QCOMPARE(last.identity.serial[0], std::uint8_t(0x0A));
    {
        const std::lock_guard lock(mutex);
        QCOMPARE(ended, (QList<OperationKind>{OperationKind::Identify, OperationKind::Probe}));
        QCOMPARE(endedOn.size(), 2);
        QVERIFY(endedOn[0] != QThread::currentThread());
        QCOMPARE(endedOn[1], endedOn[0]);
    }
    QVERIFY(!panel.threads.isEmpty());
    for (QThread *thread : panel.threads)
        QCOMPARE(thread, endedOn[0]);
    const QList<QByteArray> requests = device.requests();
    QCOMPARE(requests.size(), 7); // identify, release; select, a block, deselect; identify, release
    QCOMPARE(requests.mid(0, 2), (QList<QByteArray>{Identify, Release}));
    QCOMPARE(requests.mid(4), (QList<QByteArray>{Deselect, Identify, Release}));
    QVERIFY(!session.Port().Open());
}

// The front end goes on with its image while the chip is written, as the data window would: the
// chip gets the image as it stood at the click.
void tst_DeviceSession::writeTakesTheImageAsItStoodWhenPosted() {
    OperationsRig rig({"--chip", "24:02", "--baud", "115200"});
    QVERIFY(rig.start());
    rig.selectChip(0, 1);
    QByteArray file(256, '\0');
    for (int i = 0; i < file.size(); ++i)
        file[i] = char(i * 5 + 1);
    QCOMPARE(rig.load(file).kind, ChoiceKind::Loaded);

    QVERIFY(rig.relay.Post(WriteRequest(rig.chip, rig.memory)));
    rig.memory.Image.fill(0x00);
    rig.memory.ImageLength = 16;
    QTRY_VERIFY_WITH_TIMEOUT(!rig.relay.Running(), 30000);

    QCOMPARE(rig.panel.events, QList<PanelEvent>{told(OperationOutcome::Done)});
    rig.device.stop();
    QCOMPARE(rig.device.chipDump(), file);
    QCOMPARE(rig.memory.ImageLength, 16u);
}

// A Read leaves the image alone while it runs, on this thread too, and puts the chip in at its end,
// before the outcome is told.
void tst_DeviceSession::readChangesTheImageOnlyAtItsEnd() {
    OperationsRig rig({"--chip", "24:02", "--baud", "115200"});
    QByteArray chip(256, '\0');
    for (int i = 0; i < chip.size(); ++i)
        chip[i] = char(255 - i);
    QVERIFY(rig.start(chip));
    rig.selectChip(0, 1);
    const QByteArray old("old content");
    QCOMPARE(rig.load(old).kind, ChoiceKind::Loaded);
    rig.panel.replaceAnswers = {true};
    QList<QByteArray> seenWhileRunning;
    rig.panel.onProgress = [&](int position) {
        if (position > 0)
            seenWhileRunning << rig.imageBytes(int(old.size()));
    };
    QByteArray seenWhenTold;
    rig.panel.whileTold = [&](const PanelEvent &event) {
        if (event.kind == PanelEvent::Kind::Outcome)
            seenWhenTold = rig.imageBytes(256);
    };

    const OperationResult result = rig.read(rig.file("data.bin"));

    QCOMPARE(result.outcome, OperationOutcome::Done);
    QVERIFY(!seenWhileRunning.isEmpty());
    for (const QByteArray &seen : seenWhileRunning)
        QCOMPARE(seen, old);
    QCOMPARE(seenWhenTold, chip);
    QCOMPARE(rig.memory.ImageLength, 256u);
    QCOMPARE(readFile(rig.file("data.bin")), chip);
}

// Stopped before it ran: nothing is asked, the file stays and the device hears nothing.
void tst_DeviceSession::stoppedBeforeItRuns() {
    OperationsRig rig({"--chip", "24:02"});
    QVERIFY(rig.start());
    rig.selectChip(0, 1);
    const QByteArray old("old content");
    QCOMPARE(rig.load(old).kind, ChoiceKind::Loaded);
    rig.panel.replaceAnswers = {true};
    std::optional<OperationResult> ended;
    rig.panel.onEnded = [&](const OperationResult &result) { ended = result; };

    QVERIFY(rig.relay.Post(ReadIntoChosenFile(rig.chip, rig.memory, rig.file("data.bin"))));
    rig.relay.Stop();
    QTRY_VERIFY_WITH_TIMEOUT(ended.has_value(), 10000);

    QCOMPARE(ended->outcome, OperationOutcome::Interrupted);
    QCOMPARE(rig.panel.events, QList<PanelEvent>{told(OperationOutcome::Interrupted)});
    QCOMPARE(readFile(rig.file("data.bin")), old);
    QCOMPARE(rig.memory.ImageLength, quint32(old.size()));
    QVERIFY(rig.device.requests().isEmpty());
}

// Stopped while the Read waits for the answer to its last question, the format to save in, which
// this thread does not give (a window being closed): the question goes unanswered, and a chip read
// whole still replaces no file, as nobody is left to say in which format.
void tst_DeviceSession::stopLetsAWaitingQuestionGo() {
    OperationsRig rig({"--chip", "24:02"});
    QByteArray chip(256, '\0');
    for (int i = 0; i < chip.size(); ++i)
        chip[i] = char(i * 3);
    QVERIFY(rig.start(chip));
    rig.selectChip(0, 1);
    const QByteArray old("old content");
    QCOMPARE(rig.load(old).kind, ChoiceKind::Loaded);
    rig.panel.format = FileFormat::IntelHex;
    std::optional<OperationResult> ended;
    rig.panel.onEnded = [&](const OperationResult &result) { ended = result; };

    // No event loop runs here until the stop: the question the Read asks once it has deselected
    // the chip waits for this thread.
    QVERIFY(rig.relay.Post(ReadRequest(rig.chip, rig.file("data.bin"), ExistingFile::Replace)));
    QVERIFY(lastRequestComesUnanswered(rig.device, Deselect));
    rig.relay.Stop();
    QTRY_VERIFY_WITH_TIMEOUT(ended.has_value(), 10000);

    QCOMPARE(ended->outcome, OperationOutcome::Interrupted);
    QCOMPARE(rig.panel.events, QList<PanelEvent>{told(OperationOutcome::Interrupted)});
    QCOMPARE(readFile(rig.file("data.bin")), old);
    QCOMPARE(QDir(rig.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"data.bin"});
    QCOMPARE(rig.memory.ImageLength, quint32(old.size()));
}

// The front end goes away in the middle of a Read: the relay's end ends the read, the orderly way,
// before the session is gone, and the old file stays as it was.
void tst_DeviceSession::goneInTheMiddleOfARead() {
    LeavingFrontEnd front({"--chip", "24:512", "--baud", "115200"});
    QVERIFY(front.start({0, 9}));
    front.panel.replaceAnswers = {true};
    QVERIFY(front.relay->Post(ReadIntoChosenFile(front.chip, front.memory, front.path)));
    QTRY_VERIFY_WITH_TIMEOUT(front.device.requests().size() > 20, 30000);

    front.relay.reset();

    QTRY_COMPARE(front.device.lastRequest(), Deselect);
    QVERIFY(front.device.requests().size() < 2050);
    QVERIFY(front.fileUntouched());
    QCOMPARE(front.memory.ImageLength, quint32(LeavingFrontEnd::Old.size()));
}

// The front end goes away while the Read waits for its format, before this thread has run its event
// loop once: the question goes unanswered and the session ends, rather than wait for an answer that
// cannot come.
void tst_DeviceSession::goneWhileAQuestionWaits() {
    LeavingFrontEnd front({"--chip", "24:02"});
    QVERIFY(front.start({0, 1}));
    QVERIFY(front.relay->Post(ReadRequest(front.chip, front.path, ExistingFile::Replace)));
    QVERIFY(lastRequestComesUnanswered(front.device, Deselect));

    front.relay.reset();

    QVERIFY(front.fileUntouched());
}

QTEST_GUILESS_MAIN(tst_DeviceSession)
#include "tst_device_session.moc"
