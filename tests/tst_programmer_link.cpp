#include "link/programmer.h"
#include "link/programmer_link.h"
#include "link/reply_stream.h"
#include "link/serial_port_layer.h"
#include "simulator/simulator_process.h"
#include "tests/support/memory_port.h"
#include "tests/support/scoped_environment.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

// The link over a real pseudo-terminal: the program's port layer on one side, the device
// simulator on the other. What crossed the line is read back from the simulator's frame log.
class tst_ProgrammerLink : public QObject {
    Q_OBJECT
private slots:
    void crcOfKnownFrames_data();
    void crcOfKnownFrames();
    void replyCheck_data();
    void replyCheck();
    void nextReply_data();
    void nextReply();
    void framesOnTheLine_data();
    void framesOnTheLine();
    void replySplitOverNotifications();
    void surplusAfterReplyIsDropped();
    void strayBytesAhead_data();
    void strayBytesAhead();
    void wrongChecksumFails();
    void overflowFlushesTheInput();
    void replyThatCameMeanwhileHeadsTheNextExchange();
    void statusReplyInPlaceOfBlockData();
    void silenceAfterBlockIsNotAStatusReply();
    void releaseWithPortClosedSendsNothing();
    void releaseClosesPortWhenDeviceIsSilent();
    void hangUpDuringWait();
    void wakeUpEndsAWait_data();
    void wakeUpEndsAWait();
    void pseudoTerminalLeftAsItWas();
    void lowLatencyPutBack_data();
    void lowLatencyPutBack();
    void portErrors();
    void portNames_data();
    void portNames();
};

namespace {

QByteArray hex(const char *text) {
    return QByteArray::fromHex(text);
}

QByteArray frameBytes(const ReplyFrame &frame) {
    return QByteArray(reinterpret_cast<const char *>(frame.bytes.data()), frame.length + 2);
}

// The protocol's own exchange: the answer of length n at the front of what comes, within `wait`.
Listening awaiting(int n, std::chrono::milliseconds wait = ReplyLimit) {
    Listening listening;
    listening.answer = n;
    listening.wait = wait;
    return listening;
}

// Sent, and nothing waited for: the reply stays on its way.
Listening notAwaited(int n) {
    return awaiting(n, std::chrono::milliseconds(0));
}

double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A simulator with the given options and an open port on it.
// The driver of a USB adapter, played for the pseudo-terminal under test, which has no serial
// flags and no modem lines: while it plays, the port layer's TIOCGSERIAL and TIOCSSERIAL reach it,
// and so does every TIOCMBIS, which it records. Everything else goes to the system.
struct PlayedDriver {
    bool playing = false;
    int flags = 0;
    bool refuses = false;
    QList<int> written; // the flags the port layer wrote, in order
    QList<int> raised;  // the modem lines asked for with TIOCMBIS, in order
};
PlayedDriver driver;

} // namespace

extern "C" int ioctl(int descriptor, unsigned long request, ...) noexcept {
    va_list arguments;
    va_start(arguments, request);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    using Ioctl = int (*)(int, unsigned long, void *);
    static const auto system = reinterpret_cast<Ioctl>(::dlsym(RTLD_NEXT, "ioctl"));
    if (!driver.playing)
        return system(descriptor, request, argument);
    switch (request) {
    case TIOCGSERIAL:
        *static_cast<serial_struct *>(argument) = serial_struct{};
        static_cast<serial_struct *>(argument)->flags = driver.flags;
        return 0;
    case TIOCSSERIAL:
        driver.written << static_cast<serial_struct *>(argument)->flags;
        if (driver.refuses) {
            errno = EPERM;
            return -1;
        }
        driver.flags = static_cast<serial_struct *>(argument)->flags;
        return 0;
    case TIOCMBIS:
        driver.raised << *static_cast<int *>(argument);
        return 0;
    default:
        return system(descriptor, request, argument);
    }
}

namespace {

struct Bench {
    explicit Bench(const QStringList &options) : simulator(options), link(port) {}
    bool open() {
        if (!simulator.start()) {
            qWarning() << simulator.errorString();
            return false;
        }
        port.SetComNumber(1);
        PortFailure failure;
        if (!port.SetOpen(true, &failure)) {
            qWarning() << failure.systemText;
            return false;
        }
        return true;
    }
    SimulatorProcess simulator;
    SerialPortLayer port;
    ProgrammerLink link;
};

} // namespace

void tst_ProgrammerLink::crcOfKnownFrames_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("release") << hex("3C01D170");
    QTest::newRow("identify") << hex("3C029171");
    QTest::newRow("protect status") << hex("3C429081");
    QTest::newRow("deselect") << hex("3C1000000DB1");
    QTest::newRow("read block at 0") << hex("3C20A0000020A738");
}

void tst_ProgrammerLink::crcOfKnownFrames() {
    QFETCH(QByteArray, frame);
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(frame.constData());
    const std::uint16_t crc = Crc16(bytes, static_cast<std::size_t>(frame.size() - 2));
    QCOMPARE(int(crc & 0xFF), int(bytes[frame.size() - 2]));
    QCOMPARE(int(crc >> 8), int(bytes[frame.size() - 1]));
}

void tst_ProgrammerLink::replyCheck_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("valid");
    QTest::newRow("acknowledgement") << hex("3C01D170") << AckReply << true;
    QTest::newRow("status reply, more bytes after it") << hex("3C1000BC0C3C10") << StatusReply << true;
    QTest::newRow("identity") << hex("3C02010A001A2B3CC67C") << IdentityReply << true;
    QTest::newRow("one byte short") << hex("3C01D1") << AckReply << false;
    QTest::newRow("checksum low byte wrong") << hex("3C01D070") << AckReply << false;
    QTest::newRow("checksum high byte wrong") << hex("3C01D171") << AckReply << false;
    // '>' in place of '<', with the checksum made over it: only the start byte is wrong.
    QTest::newRow("wrong start byte, right checksum") << hex("3E01D010") << AckReply << false;
    QTest::newRow("stray byte ahead") << hex("003C01D170") << AckReply << false;
}

void tst_ProgrammerLink::replyCheck() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, length);
    QFETCH(bool, valid);
    const auto *data = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    if (bytes.startsWith('\x3E'))
        QCOMPARE(Crc16(data, 2), std::uint16_t(data[2] | data[3] << 8)); // the row is what it claims
    QCOMPARE(ReplyValid(data, static_cast<std::uint32_t>(bytes.size()), length), valid);
}

namespace {

// A reply frame of length n: start byte, these bytes, checksum.
QByteArray frameOf(const QByteArray &body) {
    QByteArray frame = char(FrameStart) + body;
    const std::uint16_t crc = Crc16(reinterpret_cast<const std::uint8_t *>(frame.constData()),
                                    static_cast<std::size_t>(frame.size()));
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

// Block data whose first five bytes are a status frame of their own: its first two data bytes
// are the checksum of the start byte and the two bytes before them.
QByteArray blockHeadedByStatus() {
    const QByteArray head = frameOf(QByteArray::fromHex("2000"));
    return frameOf(head.mid(1) + QByteArray(30, '\x5A'));
}

} // namespace

void tst_ProgrammerLink::nextReply_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<int>>("lengths");
    QTest::addColumn<bool>("quiet");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("length");

    const QByteArray status = frameOf(QByteArray::fromHex("1000"));
    const QByteArray block = frameOf(QByteArray::fromHex("20A0") + QByteArray(32, '\x11'));
    const QByteArray ack = frameOf(QByteArray::fromHex("10"));
    QByteArray badStatus = status;
    badStatus[4] = char(badStatus[4] ^ 0xFF);
    const QByteArray headed = blockHeadedByStatus();
    QVERIFY(ReplyValid(reinterpret_cast<const std::uint8_t *>(headed.constData()), 5, StatusReply));
    const QList<int> owedBlocks{BlockDataReply, StatusReply};
    const QList<int> owedStatuses{StatusReply, BlockDataReply};

    QTest::newRow("nothing") << QByteArray() << owedBlocks << false << false << 0 << 0;
    QTest::newRow("a status reply alone") << status << QList<int>{StatusReply} << false << true << 0 << 3;
    QTest::newRow("block data") << block << owedBlocks << false << true << 0 << 35;
    QTest::newRow("noise, then block data")
        << QByteArray::fromHex("003C01") + block << owedBlocks << false << true << 3 << 35;
    QTest::newRow("a bad status, then a good one")
        << badStatus + status << QList<int>{StatusReply} << false << true << 5 << 3;
    // The status frame may be the head of block data still arriving: it waits for the rest, or
    // for the line to go quiet.
    QTest::newRow("a status frame while block data may follow")
        << status << owedBlocks << false << false << 0 << 0;
    QTest::newRow("a status frame, the line quiet") << status << owedBlocks << true << true << 0 << 3;
    QTest::newRow("block data headed by a status frame, half come")
        << headed.left(20) << owedBlocks << false << false << 0 << 0;
    QTest::newRow("block data headed by a status frame, whole")
        << headed << owedBlocks << false << true << 0 << 35;
    QTest::newRow("a status frame, then more than block data would be")
        << status + QByteArray(40, '\x55') << owedBlocks << false << true << 0 << 3;
    QTest::newRow("write statuses owed, the read back behind them")
        << status + status + block << owedStatuses << false << true << 0 << 3;
    QTest::newRow("an unfinished frame holds back what follows")
        << "\x3C\x20" + status << owedBlocks << false << false << 0 << 0;
    QTest::newRow("an unfinished frame, the line quiet")
        << "\x3C\x20" + status << owedBlocks << true << true << 2 << 3;
    // Unfinished frames only: the rest of a reply cut in two may still come.
    QTest::newRow("only unfinished frames, the line quiet")
        << QByteArray("\x3C\x3C\x3C") << owedBlocks << true << false << 0 << 0;
    QTest::newRow("noise and an unfinished frame, the line quiet")
        << QByteArray("\x01\x02\x3C\x10") << owedBlocks << true << false << 2 << 0;
    QTest::newRow("noise without a start byte")
        << QByteArray("\x01\x02") << owedBlocks << false << false << 2 << 0;
    // The acknowledgement of a select behind owed statuses and block data: it is the shortest.
    QTest::newRow("acknowledgement behind owed replies")
        << block + status + ack << QList<int>{AckReply, StatusReply, BlockDataReply} << true << true << 0
        << 35;
    QTest::newRow("acknowledgement, the line quiet")
        << ack << QList<int>{AckReply, StatusReply, BlockDataReply} << true << true << 0 << 2;
    QTest::newRow("acknowledgement while a status may follow")
        << ack << QList<int>{AckReply, StatusReply, BlockDataReply} << false << false << 0 << 0;
}

void tst_ProgrammerLink::nextReply() {
    QFETCH(QByteArray, bytes);
    QFETCH(QList<int>, lengths);
    QFETCH(bool, quiet);
    const std::vector<int> asked(lengths.begin(), lengths.end());
    const NextReply next = FindNextReply(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                         static_cast<std::uint32_t>(bytes.size()), asked, quiet);
    QTEST(next.found, "found");
    QTEST(int(next.offset), "offset");
    QTEST(next.length, "length");
}

void tst_ProgrammerLink::framesOnTheLine_data() {
    QTest::addColumn<int>("request");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("release") << 0 << hex("3C01D170");
    QTest::newRow("identify") << 1 << hex("3C029171");
    QTest::newRow("protect status") << 2 << hex("3C429081");
    QTest::newRow("deselect") << 3 << hex("3C1000000DB1");
    QTest::newRow("read block at 0") << 4 << hex("3C20A0000020A738");
}

void tst_ProgrammerLink::framesOnTheLine() {
    QFETCH(int, request);
    QFETCH(QByteArray, frame);
    Bench bench({});
    QVERIFY(bench.open());
    const Request requests[] = {Request::Release(), Request::Identify(), Request::ProtectStatus(),
                                Request::Deselect(), Request::ReadBlock(0x20, 0)};
    const Request &sent = requests[request];
    bench.link.Exchange(sent, notAwaited(sent.ReplyLength()));
    QTRY_COMPARE(bench.simulator.requests(), QList<QByteArray>{frame});
}

void tst_ProgrammerLink::replySplitOverNotifications() {
    Bench bench({"--device-version", "2.10", "--serial", "001A2B3C", "--chunk", "1:5"});
    QVERIFY(bench.open());
    const Heard heard = bench.link.Exchange(Request::Identify(), awaiting(IdentityReply));
    QVERIFY(heard.answered());
    QCOMPARE(frameBytes(heard.answer).mid(2, 6), hex("0210001A2B3C"));
}

void tst_ProgrammerLink::surplusAfterReplyIsDropped() {
    // The first reply held back until the second is ready behind it: the device puts both on the
    // line at once.
    Bench bench({"--late", "1:200"});
    QVERIFY(bench.open());
    // Two requests out before any wait: both replies wait in the port and are taken together. The
    // port takes in what has come when it is first asked, so it is asked once both are out.
    bench.link.Exchange(Request::Release(), notAwaited(AckReply));
    bench.link.Exchange(Request::Identify(), notAwaited(IdentityReply));
    QTRY_COMPARE(bench.simulator.replies().size(), 2);
    QCOMPARE(bench.port.WaitForInput(ComPort::Clock::now() + std::chrono::seconds(1), bench.link.Wake()), 14);
    const Heard first = bench.link.Listen(awaiting(AckReply));
    QVERIFY(first.answered());
    QCOMPARE(int(first.answer.bytes[1]), int(CmdRelease));
    QCOMPARE(first.left, 10u);
    // The next exchange starts clean: what was left is dropped.
    const Heard next = bench.link.Exchange(Request::Release(), awaiting(AckReply));
    QVERIFY(next.answered());
    QCOMPARE(int(next.answer.bytes[1]), int(CmdRelease));
    QCOMPARE(next.left, 0u);
}

void tst_ProgrammerLink::strayBytesAhead_data() {
    QTest::addColumn<QString>("stray");
    QTest::addColumn<Heard::Ending>("ending");
    // The wait ends on ten bytes that are no reply, their front no start byte: the reply is sought
    // behind them, and it is there.
    QTest::newRow("no start byte ahead") << "AABB" << Heard::Ending::Answered;
    // Ten bytes from a start byte on, and no reply: a spoilt one, as far as the wait can tell. It
    // ends as soon as they are there.
    QTest::newRow("start bytes ahead") << "3C3C" << Heard::Ending::Spoilt;
}

void tst_ProgrammerLink::strayBytesAhead() {
    QFETCH(QString, stray);
    QFETCH(Heard::Ending, ending);
    Bench bench({"--stray", "1:" + stray});
    QVERIFY(bench.open());
    QElapsedTimer clock;
    clock.start();
    const Heard heard = bench.link.Exchange(Request::Identify(), awaiting(IdentityReply));
    // Nothing runs its full second.
    QVERIFY2(clock.elapsed() < 900, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(heard.ending, ending);
    if (ending == Heard::Ending::Answered) {
        QCOMPARE(int(heard.answer.bytes[1]), int(CmdIdentify));
        QVERIFY(heard.noise);
        QCOMPARE(heard.received, 12u);
    } else {
        QVERIFY(!heard.incomplete);
        QVERIFY(heard.received >= 10);
    }
    QCOMPARE(heard.left, 0u);
}

void tst_ProgrammerLink::wrongChecksumFails() {
    Bench bench({"--bad-crc", "1"});
    QVERIFY(bench.open());
    QCOMPARE(bench.link.Exchange(Request::Identify(), awaiting(IdentityReply)).ending, Heard::Ending::Spoilt);
    // A good reply to the next request is taken.
    QVERIFY(bench.link.Exchange(Request::Identify(), awaiting(IdentityReply)).answered());
}

namespace {

// The device's own model behind a port in memory, the chip a "24 (I2C)" "02".
ormis::sim::DeviceConfig device24() {
    ormis::sim::DeviceConfig config;
    config.chip = ormis::sim::findChip("24:02");
    return config;
}

} // namespace

void tst_ProgrammerLink::overflowFlushesTheInput() {
    // 510 stray bytes and the ten of the reply arrive together: more than RxBuffer holds.
    ormis::sim::LineFaults faults;
    faults.strayBefore = {{1, ormis::sim::Bytes(510, 0x55)}};
    MemoryPort port(device24(), faults);
    ProgrammerLink link(port);
    QVERIFY(port.SetOpen(true));
    const Heard heard = link.Exchange(Request::Identify(), awaiting(IdentityReply));
    QCOMPARE(heard.ending, Heard::Ending::Quiet);
    QCOMPARE(heard.received, 520u);
    QCOMPARE(heard.left, 0u);
    // The flushed reply is gone for good: nothing is held back for the next exchange.
    const Heard next = link.Exchange(Request::Identify(), awaiting(IdentityReply));
    QVERIFY(next.answered());
    QCOMPARE(next.received, 10u);
}

// The spec's held-back bytes: a reply that arrives while no exchange listens waits in the port,
// and heads what the next listening takes.
void tst_ProgrammerLink::replyThatCameMeanwhileHeadsTheNextExchange() {
    Bench bench({});
    QVERIFY(bench.open());
    QVERIFY(bench.link.Exchange(Request::Identify(), awaiting(IdentityReply)).answered());
    bench.link.Exchange(Request::Release(), notAwaited(AckReply));
    QCOMPARE(bench.port.WaitForInput(ComPort::Clock::now() + std::chrono::seconds(5), bench.link.Wake()), 4);
    const Heard heard = bench.link.Listen(awaiting(AckReply));
    QVERIFY(heard.answered());
    QCOMPARE(int(heard.answer.bytes[1]), int(CmdRelease));
    QCOMPARE(bench.simulator.requests().size(), 2);
}

void tst_ProgrammerLink::statusReplyInPlaceOfBlockData() {
    Bench bench({"--empty"});
    QVERIFY(bench.open());
    QVERIFY(bench.link.Exchange(Request::SelectChip(1, 1), awaiting(AckReply)).answered());
    Listening block = awaiting(BlockDataReply);
    block.statusInstead = true;
    QElapsedTimer clock;
    clock.start();
    const Heard heard = bench.link.Exchange(Request::ReadBlock(0x20, 0), block);
    QVERIFY(clock.elapsed() >= 990);
    QCOMPARE(heard.ending, Heard::Ending::StatusInstead);
    QCOMPARE(int(heard.answer.status()), 1);
    QCOMPARE(heard.answer.length, StatusReply);
}

void tst_ProgrammerLink::silenceAfterBlockIsNotAStatusReply() {
    // The chip begins with the two bytes that, after the head of a block reply (3C 20 A0), make a
    // right checksum: the head of the first block reply reads as a whole status reply.
    const QByteArray head = hex("3C20A0A874");
    QCOMPARE(Crc16(reinterpret_cast<const std::uint8_t *>(head.constData()), 3), 0x74A8);
    ormis::sim::DeviceConfig config = device24();
    config.memory = {0xA8, 0x74};
    // Requests: 1 select, 2 the block at 0, 3 the block at 32, whose reply never comes.
    ormis::sim::LineFaults faults;
    faults.drop = {3};
    MemoryPort port(config, faults);
    ProgrammerLink link(port);
    QVERIFY(port.SetOpen(true));
    QVERIFY(link.Exchange(Request::SelectChip(1, 0), awaiting(AckReply)).answered());
    Listening block = awaiting(BlockDataReply);
    block.statusInstead = true;
    const Heard first = link.Exchange(Request::ReadBlock(0x20, 0), block);
    QVERIFY(first.answered());
    QCOMPARE(frameBytes(first.answer).left(5), head);

    const Heard silence = link.Exchange(Request::ReadBlock(0x20, 32), block);
    QCOMPARE(silence.ending, Heard::Ending::Quiet);
    QVERIFY(silence.incomplete);
    QCOMPARE(silence.received, 0u);
}

void tst_ProgrammerLink::releaseWithPortClosedSendsNothing() {
    Bench bench({});
    QVERIFY(bench.open());
    Programmer programmer(bench.link);
    QVERIFY(bench.port.SetOpen(false));
    programmer.Release(ClosingRequest::Release);
    programmer.Release(ClosingRequest::Deselect);
    QVERIFY(!bench.port.Open());
    // Anything sent would have reached the device before a request sent after it.
    QVERIFY(bench.port.SetOpen(true));
    bench.link.Exchange(Request::Identify(), notAwaited(IdentityReply));
    QTRY_COMPARE(bench.simulator.requests().size(), 1);
    QCOMPARE(bench.simulator.requests(), QList<QByteArray>{hex("3C029171")});
}

void tst_ProgrammerLink::releaseClosesPortWhenDeviceIsSilent() {
    Bench bench({"--silent"});
    QVERIFY(bench.open());
    QElapsedTimer clock;
    clock.start();
    Programmer(bench.link).Release(ClosingRequest::Deselect);
    QVERIFY(clock.elapsed() >= 990);
    QVERIFY(!bench.port.Open());
    QCOMPARE(bench.simulator.requests(), QList<QByteArray>{hex("3C1000000DB1")});
}

void tst_ProgrammerLink::hangUpDuringWait() {
    Bench bench({"--hangup-after", "1"});
    QVERIFY(bench.open());
    QCOMPARE(bench.link.Exchange(Request::Identify(), awaiting(IdentityReply)).ending,
             Heard::Ending::PortLost);
    QVERIFY(!bench.port.Open());
    // Nothing keeps a core busy once the device is gone.
    const double before = processorSeconds();
    QTest::qWait(500);
    QVERIFY2(processorSeconds() - before < 0.2, "a core spins after the hang-up");
    // Requests on the closed port go nowhere and fail at once.
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(bench.link.Exchange(Request::Identify(), awaiting(IdentityReply)).ending,
             Heard::Ending::PortLost);
    QVERIFY(clock.elapsed() < 500);
}

namespace {

// A terminal's settings as another holder of it sees them: its termios, and what TIOCGSERIAL
// answers (or the error with which the driver refuses it).
struct TerminalSettings {
    termios modes{};
    int serialError = 0;
    int serialFlags = 0;
    bool operator==(const TerminalSettings &other) const {
        return std::memcmp(&modes, &other.modes, sizeof modes) == 0 && serialError == other.serialError &&
               serialFlags == other.serialFlags;
    }
};

TerminalSettings settingsOf(int fd) {
    TerminalSettings settings;
    tcgetattr(fd, &settings.modes);
    serial_struct serial{};
    if (::ioctl(fd, TIOCGSERIAL, &serial) == 0)
        settings.serialFlags = serial.flags;
    else
        settings.serialError = errno;
    return settings;
}

} // namespace

// A pseudo-terminal has no serial settings: the driver refuses low latency. The port opens and
// works all the same, and closing it leaves the terminal as it was found.
void tst_ProgrammerLink::wakeUpEndsAWait_data() {
    QTest::addColumn<bool>("duringTheWait"); // raised from another thread while the wait sleeps
    QTest::newRow("raised before the wait") << false;
    QTest::newRow("raised while it sleeps") << true;
}

// The window closed or Ctrl-C: a wait for a reply that will not come ends at once, not at its
// deadline a minute away.
void tst_ProgrammerLink::wakeUpEndsAWait() {
    QFETCH(bool, duringTheWait);
    Bench bench({"--silent"});
    QVERIFY(bench.open());
    WakeUp &wake = bench.link.Wake();
    std::thread raiser;
    if (duringTheWait)
        raiser = std::thread([&wake] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            wake.Raise();
        });
    else
        wake.Raise();
    QElapsedTimer clock;
    clock.start();
    const int waiting = bench.port.WaitForInput(ComPort::Clock::now() + std::chrono::seconds(60), wake);
    const qint64 waited = clock.elapsed();
    if (raiser.joinable())
        raiser.join();
    QCOMPARE(waiting, 0);
    QVERIFY(bench.port.Open());
    QVERIFY2(waited < 30000, qPrintable(QString::number(waited)));
}

void tst_ProgrammerLink::pseudoTerminalLeftAsItWas() {
    // Nothing is said of the refusal, not even a warning on the console.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    Bench bench({});
    QVERIFY(bench.simulator.start());
    const int fd =
        ::open(QFile::encodeName(bench.simulator.slavePath()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY2(fd >= 0, std::strerror(errno));
    const TerminalSettings before = settingsOf(fd);
    QCOMPARE(before.serialError, ENOTTY);

    bench.port.SetComNumber(1);
    PortFailure failure;
    QVERIFY2(bench.port.SetOpen(true, &failure), qPrintable(failure.systemText));
    QCOMPARE(settingsOf(fd).serialError, ENOTTY);
    QVERIFY(bench.link.Exchange(Request::Identify(), awaiting(IdentityReply)).answered());
    QVERIFY(bench.port.SetOpen(false));
    QVERIFY(!bench.port.Open());
    QVERIFY(settingsOf(fd) == before);

    // And again: the second open finds the terminal as the first did.
    QVERIFY(bench.port.SetOpen(true));
    QVERIFY(bench.link.Exchange(Request::Identify(), awaiting(IdentityReply)).answered());
    QVERIFY(bench.port.SetOpen(false));
    QVERIFY(settingsOf(fd) == before);
    ::close(fd);
    QCOMPARE(bench.simulator.requests(), (QList<QByteArray>{hex("3C029171"), hex("3C029171")}));
}

void tst_ProgrammerLink::lowLatencyPutBack_data() {
    QTest::addColumn<int>("found");         // the driver's flags when the port is opened
    QTest::addColumn<bool>("refuses");      // the driver refuses every change
    QTest::addColumn<int>("whileOpen");     // its flags while the port is open
    QTest::addColumn<QList<int>>("writes"); // the flags the port layer wrote, in order
    const int other = 0x0400;               // a flag of the driver's own, which is left as it is
    const int low = static_cast<int>(ASYNC_LOW_LATENCY);
    QTest::newRow("low latency asked for and put back")
        << other << false << (other | low) << QList<int>{other | low, other};
    QTest::newRow("already in low latency: left alone")
        << (other | low) << false << (other | low) << QList<int>{};
    QTest::newRow("the driver refuses: nothing to put back")
        << other << true << other << QList<int>{other | low};
}

// The driver's serial flags outlive the program: low latency is asked for while the port is open
// and the flags are put back as they were found when it is closed.
// Whether the terminal is in exclusive mode: no second open but root's.
bool exclusive(const QString &path) {
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int on = -1;
    const bool asked = descriptor >= 0 && ::ioctl(descriptor, TIOCGEXCL, &on) == 0;
    if (descriptor >= 0)
        ::close(descriptor);
    return asked && on != 0;
}

// The driver's serial flags outlive the program: low latency is asked for while the port is open
// and the flags are put back as they were found when it is closed. Each open also raises DTR and
// RTS, which the device takes its power-on cue from, and holds the port in exclusive mode, so that
// no other program (that is no administrator's) opens it meanwhile.
void tst_ProgrammerLink::lowLatencyPutBack() {
    QFETCH(int, found);
    QFETCH(bool, refuses);
    QFETCH(int, whileOpen);
    QFETCH(QList<int>, writes);
    Bench bench({});
    QVERIFY(bench.simulator.start());
    driver = {true, found, refuses, {}, {}};
    const auto stopPlaying = qScopeGuard([] { driver.playing = false; });
    bench.port.SetComNumber(1);
    QVERIFY(bench.port.SetOpen(true));
    QCOMPARE(driver.flags, whileOpen);
    QCOMPARE(driver.raised, QList<int>{TIOCM_DTR | TIOCM_RTS});
    QVERIFY(exclusive(bench.simulator.slavePath()));
    QVERIFY(bench.link.Exchange(Request::Identify(), awaiting(IdentityReply)).answered());
    QVERIFY(bench.port.SetOpen(false));
    QCOMPARE(driver.flags, found);
    QCOMPARE(driver.written, writes);
    QVERIFY(!exclusive(bench.simulator.slavePath()));
}

void tst_ProgrammerLink::portErrors() {
    const ScopedEnvironment mapping("ORMIS24_COM3", "/nonexistent/ormis-port");
    SerialPortLayer missing;
    missing.SetComNumber(3);
    PortFailure failure;
    QVERIFY(!missing.SetOpen(true, &failure));
    QVERIFY(!missing.Open());
    QCOMPARE(failure.cause, PortFailureCause::NotFound);
    QCOMPARE(failure.portName, QStringLiteral("COM3"));
    QCOMPARE(failure.devicePath, QStringLiteral("/nonexistent/ormis-port"));
    // The ports this machine has, for the user to choose from.
    QCOMPARE(failure.portsPresent,
             ListComPorts(PresentSerialPorts(), ProcessEnvironment(), {}, FileSystemLinks()));

    // A second holder of a port the program has open, named by its path.
    Bench bench({});
    QVERIFY(bench.open());
    SerialPortLayer second;
    second.SetPortName(bench.simulator.slavePath());
    failure = {};
    QVERIFY(!second.SetOpen(true, &failure));
    QCOMPARE(failure.cause, PortFailureCause::Busy);
    QCOMPARE(failure.portName, bench.simulator.slavePath());
    QCOMPARE(failure.devicePath, bench.simulator.slavePath());
}

void tst_ProgrammerLink::portNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("comNumber");  // 0: a device path
    QTest::addColumn<QString>("device"); // an unmapped COMn: what it opens on a machine without ports
    QTest::newRow("COM1, mapped") << "COM1" << 1 << "/tmp/ormis-mapped-com1";
    QTest::newRow("com2, any case") << "com2" << 2 << "/dev/ttyS1";
    QTest::newRow("COM4") << "COM4" << 4 << "/dev/ttyS3";
    QTest::newRow("a device path") << "/dev/ttyUSB0" << 0 << "/dev/ttyUSB0";
    QTest::newRow("COM0 is no COM number") << "COM0" << 0 << "COM0";
    QTest::newRow("COM1 with more after it") << "COM1x" << 0 << "COM1x";
    QTest::newRow("COM999, the last COM number") << "COM999" << 999 << "/dev/ttyS998";
    QTest::newRow("four digits are a name") << "COM1000" << 0 << "COM1000";
    QTest::newRow("COM alone") << "COM" << 0 << "COM";
    QTest::newRow("a sign is no digit") << "COM+1" << 0 << "COM+1";
}

// A port is named the same way in the window and on a command line: COMn through the one mapping,
// anything else as the device's path.
void tst_ProgrammerLink::portNames() {
    QFETCH(QString, name);
    QFETCH(int, comNumber);
    QFETCH(QString, device);
    const ScopedEnvironment com1("ORMIS24_COM1", "/tmp/ormis-mapped-com1");
    const ScopedEnvironment com2("ORMIS24_COM2", "");
    const ScopedEnvironment com4("ORMIS24_COM4", "");
    QCOMPARE(ComNumberOf(name).value_or(0), comNumber);
    const bool mapped =
        comNumber == 0 || !qEnvironmentVariable(qPrintable(ComPortVariable(comNumber))).isEmpty();
    SerialPortLayer port;
    port.SetPortName(name);
    if (mapped) {
        QCOMPARE(port.PinDevice(), device);
    } else {
        // What an unmapped COMn opens depends on the ports of this machine; without any:
        QCOMPARE(MapComPort(comNumber, {}, ProcessEnvironment()).devicePath, device);
        QCOMPARE(port.PinDevice(),
                 MapComPort(comNumber, PresentSerialPorts(), ProcessEnvironment(), {}, FileSystemLinks())
                     .devicePath);
    }
}

QTEST_GUILESS_MAIN(tst_ProgrammerLink)
#include "tst_programmer_link.moc"
