// The device simulator seen from the PC's end of the line: the test opens the pseudo-terminal
// itself with plain POSIX calls, so that the simulator is checked without the program's own
// link code (which the simulator exists to check).
#include "simulator/simulator_process.h"
#include "tests/support/test_bytes.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The log's stamps are rounded to the microsecond: a difference of two may lose up to one.
constexpr double kStampRounding = 1e-6;

// fromHex() skips characters that are not hex digits, so the byte strings below can keep their
// spaces.
QByteArray hex(const char *text) {
    return QByteArray::fromHex(text);
}

// Our own CRC-16/MODBUS, independent of the simulator's.
QByteArray frame(const QByteArray &payload, char start = '<') {
    // The checksum covers the start byte too. Callers pass just the command code and its data.
    QByteArray f = QByteArray(1, start) + payload;
    // Worked example, kRelease: the register starts at FFFF, is 51BF after 3C and 70D1 after 01,
    // so the frame is 3C 01 D1 70.
    quint16 crc = 0xFFFF;
    for (char c : f) {
        // The cast matters where char is signed: a byte such as A0 would be extended to FFA0 and
        // disturb the upper half of the register as well.
        crc ^= static_cast<quint8>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    // Low byte first: a checksum of 70D1 goes out as D1 70.
    f.append(static_cast<char>(crc & 0xFF)).append(static_cast<char>(crc >> 8));
    return f;
}

// The three bytes of noise that, with the head of `reply` behind them, make a frame as long as the
// reply with a right checksum: "<" and two found by trying them all.
QByteArray forgingNoise(const QByteArray &reply) {
    // The last two bytes of the forged frame are bytes of the reply and so are fixed; the two free
    // bytes have to bring the checksum to that value. Two free bytes in a row can reach each
    // 16-bit checksum in exactly one way, so one of the 65536 values fits.
    for (int value = 0; value <= 0xFFFF; ++value) {
        const QByteArray noise = QByteArray(1, '<') + char(value >> 8) + char(value & 0xFF);
        // For the ten-byte default identity this is the noise plus 3C 02 01 0A 00 1A 2B, again ten
        // bytes, and 1A 2B stands where a checksum would.
        const QByteArray forged = noise + reply.left(reply.size() - 3);
        // The middle, without the start byte and the last two bytes, is framed afresh. If the
        // result equals the candidate, its last two bytes are a right checksum.
        if (frame(forged.mid(1, forged.size() - 3)) == forged)
            return noise;
    }
    // Reached when no value fits; the empty result would then make the expected bytes of the
    // forging row plain wrong rather than stop the test here.
    return {};
}

// Takes ints so that values above 7F can be listed without a narrowing error; each is cut to its
// low eight bits.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

// A six-byte frame: start byte, 10, family, addressing, checksum. The rows below use family 1 for
// 24 chips, 2 for 25, 3 for 93C and 4 for 93S.
QByteArray selectRequest(int family, int addressing) {
    return frame(bytes({0x10, family, addressing}));
}
// Written out as literal bytes, so comparisons with these constants do not depend on frame().
// Deselect is the select command with family and addressing both zero. Its reply has five bytes
// where a select acknowledgement has four, which is why the tests wait for different counts.
const QByteArray kDeselect = hex("3C 10 00 00 0D B1");
const QByteArray kSelectAck = hex("3C 10 11 7C");
const QByteArray kDeselectReply = hex("3C 10 00 BC 0C");
// Request and reply are the same four bytes, so the tests use this constant for both directions.
const QByteArray kRelease = hex("3C 01 D1 70");
const QByteArray kIdentify = hex("3C 02 91 71");
const QByteArray kProtectStatus = hex("3C 42 90 81");
const QByteArray kDefaultIdentity = hex("3C 02 01 0A 00 1A 2B 3C C6 7C");

// The address goes high byte first in 16 bits, and the last byte asks for 20 hex, that is 32
// bytes. The reply to a granted read is therefore 37 bytes long: start byte, code, A0, 32 of data,
// two of checksum. A refused one has five.
QByteArray readRequest(int code, int address) {
    return frame(bytes({code, 0xA0, (address >> 8) & 0xFF, address & 0xFF, 0x20}));
}
// The count travels in one byte, so `data` must be no longer than 255 bytes. The device has to
// read this count before it can know where the frame ends.
QByteArray writeRequest(int code, int address, const QByteArray &data) {
    return frame(bytes({code, 0xA0, (address >> 8) & 0xFF, address & 0xFF, static_cast<int>(data.size())}) +
                 data);
}
// Always five bytes. The tests expect 0 for a write done, 1 for a request refused because chip,
// selection and code do not agree, and 2 for a write that failed or met a protected chip.
QByteArray statusReply(int code, int status) {
    return frame(bytes({code, status}));
}
// The A0 after the code tells block data from a status, which stands in the same place in
// statusReply().
QByteArray blockReply(int code, const QByteArray &data) {
    return frame(bytes({code, 0xA0}) + data);
}

// Inverting both bytes guarantees a wrong checksum whatever the right one was. The default
// identity ends in C6 7C, so its spoiled form ends in 39 83.
QByteArray invertedCrc(QByteArray reply) {
    reply[reply.size() - 2] = static_cast<char>(~reply[reply.size() - 2]);
    reply[reply.size() - 1] = static_cast<char>(~reply[reply.size() - 1]);
    return reply;
}

// Works on its own copy, so the caller's block stays usable for the other replies. Naming an
// offset twice would flip the bit back.
QByteArray withLowBitsFlipped(QByteArray data, std::initializer_list<int> offsets) {
    for (int offset : offsets)
        data[offset] = static_cast<char>(data[offset] ^ 0x01);
    return data;
}

// The PC's end of the serial line.
class Line {
public:
    // A failed open leaves a negative descriptor, which isOpen() reports. O_NOCTTY keeps the
    // pseudo-terminal from becoming the test's controlling terminal, and O_NONBLOCK leaves the
    // waiting to poll(), where it has a time limit.
    explicit Line(const QString &path) {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios tio{};
        if (fd_ >= 0 && tcgetattr(fd_, &tio) == 0) {
            // In its usual mode a terminal echoes input, holds it back until a line ends and
            // converts or acts on some control characters. Frames hold arbitrary bytes, 0D and 0A
            // among them, so this processing has to be off before the first exchange.
            cfmakeraw(&tio);
            tcsetattr(fd_, TCSANOW, &tio);
        }
    }
    ~Line() { close(); }
    bool isOpen() const { return fd_ >= 0; }
    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        // Marks the line as closed, so the destructor does nothing after an explicit close() and
        // cannot close a descriptor number that has since been given to something else.
        fd_ = -1;
    }
    // One write, no retry: true means that the whole request was taken. Where a test ignores the
    // result, a lost request shows up as a missing reply.
    bool send(const QByteArray &data) { return ::write(fd_, data.constData(), data.size()) == data.size(); }

    // Waits up to `timeoutMs` for `count` bytes; returns what came.
    QByteArray receive(int count, int timeoutMs = 5000) {
        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        while (got.size() < count) {
            // Computed anew for each piece, so `timeoutMs` bounds the whole wait. A reply that
            // trickles in byte by byte does not extend it.
            const int left = timeoutMs - static_cast<int>(timer.elapsed());
            if (left <= 0 || !waitReadable(left))
                break;
            char buffer[256];
            // Takes whatever is there, up to 256 bytes, so the result can be longer than `count`.
            // Surplus bytes then make an exact comparison fail; splitReply() allows for them by
            // subtracting what it already has.
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            // End of file or an error ends the wait early; the bytes collected so far are still
            // returned.
            if (n <= 0)
                break;
            got.append(buffer, static_cast<int>(n));
        }
        return got;
    }

    // Everything that arrives within `ms`; used where nothing at all may come.
    QByteArray quiet(int ms = 300) { return receive(1 << 20, ms); }

    // True once the device side is gone: hang-up, end of file or EIO.
    bool hungUp(int timeoutMs = 5000) {
        // Call this when no more data is expected: if the poll reports plain data, one byte is
        // read, lost to later receive() calls, and the answer is false.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        // poll() reports these two without being asked for them, so POLLIN alone in the request is
        // enough.
        if (p.revents & (POLLHUP | POLLERR))
            return true;
        char c;
        const ssize_t n = ::read(fd_, &c, 1);
        return n == 0 || (n < 0 && errno == EIO);
    }

private:
    bool waitReadable(int ms) {
        pollfd p{fd_, POLLIN, 0};
        // A hang-up wakes poll() as well. Insisting on POLLIN turns a hang-up without data into
        // "nothing to read", so receive() gives up instead of going on.
        return ::poll(&p, 1, ms) > 0 && (p.revents & POLLIN);
    }
    // -1 means no open line; both the constructor's failure and close() lead to a negative value.
    int fd_ = -1;
};

} // namespace

// Qt Test runs the private slots in the order of declaration. A slot ending in _data fills a
// table, and the slot of the same name without the ending runs once for each row, fetching the
// columns by name and type. Each run starts a simulator process of its own, so no chip content,
// selection or reply count carries over from one row to the next.
class tst_Simulator : public QObject {
    Q_OBJECT

private slots:
    void goldenExchange_data();
    void goldenExchange();
    void chipSession_data();
    void chipSession();
    void blockRequestRefused_data();
    void blockRequestRefused();
    void protection_data();
    void protection();
    void writeOutcome_data();
    void writeOutcome();
    void lineFaults_data();
    void lineFaults();
    void alteredReplies_data();
    void alteredReplies();
    void splitReply_data();
    void splitReply();
    void queuedReplies_data();
    void queuedReplies();
    void adapterLatency_data();
    void adapterLatency();
    void hangup();
    void resync_data();
    void resync();
    void linkAndReopen();
    void controlChipChanges_data();
    void controlChipChanges();
    void controlScript_data();
    void controlScript();
    void controlFifo_data();
    void controlFifo();
    void controlPathTaken();
    void inputDecidesLife_data();
    void inputDecidesLife();
    void rejectsBadCommandLine_data();
    void rejectsBadCommandLine();
    void version();
    void helpNamesOption_data();
    void helpNamesOption();
};

// A macro and not a function, because QVERIFY2 leaves the function it stands in: inside a helper
// it would end the helper and the test would go on without a simulator. The do/while makes it one
// statement that takes a semicolon.
#define START(sim)                                                                                           \
    do {                                                                                                     \
        QVERIFY2((sim).start(), qPrintable((sim).errorString()));                                            \
    } while (0)

// Requests and replies are literal bytes here, which ties the device's answers to fixed frames
// without a detour through frame().
void tst_Simulator::goldenExchange_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("release") << QStringList() << kRelease << hex("3C 01 D1 70");
    QTest::newRow("identify, default identity") << QStringList() << kIdentify << kDefaultIdentity;
    // The digits of the version appear as they are written: 2.10 becomes the bytes 02 10, not 02
    // 0A. The eight digits of the serial number become four bytes in the same order.
    QTest::newRow("identify, version 2.10") << QStringList{"--device-version", "2.10", "--serial", "00FF10AB"}
                                            << kIdentify << hex("3C 02 02 10 00 FF 10 AB DC E4");
    QTest::newRow("protection query, 24 chip") << QStringList() << kProtectStatus << hex("3C 42 00 81 6C");
    QTest::newRow("protection query, protected 93S")
        << QStringList{"--chip", "93S:46", "--protected"} << kProtectStatus << hex("3C 42 01 40 AC");
    QTest::newRow("deselect") << QStringList() << kDeselect << kDeselectReply;
    // The read is well formed, but no select came first, so the answer is the five-byte status 1
    // and no block data.
    QTest::newRow("read with no chip selected")
        << QStringList() << hex("3C 20 A0 00 00 20 A7 38") << hex("3C 20 01 69 CC");
}

void tst_Simulator::goldenExchange() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);

    // Saved before the start, because a running simulator puts its own path into this variable of
    // the test process. The last line checks that stop() has put the old value back.
    const QByteArray com1Before = qgetenv("ORMIS24_COM1");
    SimulatorProcess sim(args);
    START(sim);
    QCOMPARE(qgetenv("ORMIS24_COM1"), sim.slavePath().toLocal8Bit());
    Line line(sim.slavePath());
    QVERIFY(line.isOpen());
    QVERIFY(line.send(request));
    QCOMPARE(line.receive(reply.size()), reply);
    // receive() returns as soon as the expected count is there; this further wait shows that
    // nothing follows the reply.
    QCOMPARE(line.quiet(), QByteArray());
    // The simulator's own log must agree with what was seen on the line, since other tests rely on
    // requests() and replies() alone.
    QCOMPARE(sim.requests(), QList<QByteArray>{request});
    QCOMPARE(sim.replies(), QList<QByteArray>{reply});
    QCOMPARE(sim.stop(), 0);
    QCOMPARE(qgetenv("ORMIS24_COM1"), com1Before);
}

// Capacity and page are in bytes, and the number in a chip's name is not the capacity: 24:64 holds
// 8192 bytes. The read code goes with the family: 20 for 24 chips, 30 for 25, 40 for both 93
// families.
void tst_Simulator::chipSession_data() {
    QTest::addColumn<QString>("chip");
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("addressing");
    QTest::addColumn<int>("readCode");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("page");

    // The empty name leaves out --chip, so this row also settles which chip the simulator takes by
    // default.
    QTest::newRow("default chip, 24:64") << QString() << 1 << 1 << 0x20 << 8192 << 32;
    QTest::newRow("24:01") << "24:01" << 1 << 0 << 0x20 << 128 << 8;
    // The largest address used for this chip is 65536 - 16, FFF0, which still fits the 16-bit
    // address field.
    QTest::newRow("24:512") << "24:512" << 1 << 1 << 0x20 << 65536 << 32;
    QTest::newRow("25:080") << "25:080" << 2 << 1 << 0x30 << 1024 << 32;
    QTest::newRow("93C:76") << "93C:76" << 3 << 2 << 0x40 << 1024 << 2;
    QTest::newRow("93S:46") << "93S:46" << 4 << 0 << 0x40 << 128 << 2;
}

// Select, read, write, deselect against a chip whose memory file is shorter than the chip.
void tst_Simulator::chipSession() {
    QFETCH(QString, chip);
    QFETCH(int, family);
    QFETCH(int, addressing);
    QFETCH(int, readCode);
    QFETCH(int, capacity);
    QFETCH(int, page);
    // Throughout the protocol the write code follows the read code: 21, 31 or 41.
    const int writeCode = readCode + 1;

    // For a 128-byte chip the file has 67 bytes. The length is odd, so the file ends inside a page
    // with each of the page sizes above.
    const QByteArray file = pattern(capacity / 2 + 3, 5);
    // The model of the chip: the file's bytes, then FF up to the capacity. Each write below is
    // applied to it as well, and reads and dumps are compared with it.
    QByteArray chipBytes = file + QByteArray(capacity - file.size(), '\xFF');

    SimulatorProcess sim(chip.isEmpty() ? QStringList() : QStringList{"--chip", chip});
    sim.setMemory(file);
    START(sim);
    Line line(sim.slavePath());
    QVERIFY(line.isOpen());
    // The expected size ends the wait at once when the reply is complete. A missing or short reply
    // costs the full timeout and then fails the comparison.
    auto exchange = [&](const QByteArray &request, int replySize) {
        line.send(request);
        return line.receive(replySize);
    };

    QCOMPARE(exchange(selectRequest(family, addressing), 4), kSelectAck);
    QCOMPARE(exchange(readRequest(readCode, 0x20), 37), blockReply(readCode, chipBytes.mid(0x20, 32)));
    // The address counter rolls over at the end of the chip.
    QCOMPARE(exchange(readRequest(readCode, capacity - 16), 37),
             blockReply(readCode, chipBytes.right(16) + chipBytes.left(16)));

    // A whole page, then two bytes from the last byte of a page: the second wraps to the
    // start of the same page, the next page stays untouched.
    const QByteArray pageData = pattern(page, 0x91);
    // Page 3 for the full write and page 5 for the wrapping one, so the two cannot hide each
    // other's mistakes and a neighbouring page lies between them.
    const int pageAt = 3 * page;
    QCOMPARE(exchange(writeRequest(writeCode, pageAt, pageData), 5), statusReply(writeCode, 0));
    chipBytes.replace(pageAt, page, pageData);
    const int wrapPage = 5 * page;
    // With 8-byte pages page 5 covers 40 to 47. The write starts at 47, so A1 lands at 47 and B2
    // at 40, while 48 keeps its value.
    QCOMPARE(exchange(writeRequest(writeCode, wrapPage + page - 1, hex("A1 B2")), 5),
             statusReply(writeCode, 0));
    chipBytes[wrapPage + page - 1] = '\xA1';
    chipBytes[wrapPage] = '\xB2';
    // With 8-byte pages these 32 bytes run from 24 to 55 and cover both writes and the page after
    // them. With 32-byte pages they end before page 5, and the wrap is then checked by the dump
    // below.
    QCOMPARE(exchange(readRequest(readCode, pageAt), 37), blockReply(readCode, chipBytes.mid(pageAt, 32)));

    QCOMPARE(exchange(kDeselect, 5), kDeselectReply);
    // The dump is compared twice: after the deselect, with the simulator still running, and again
    // after the stop, which must not alter it.
    QCOMPARE(sim.chipDump(), chipBytes);
    QCOMPARE(sim.stop(), 0);
    QCOMPARE(sim.chipDump(), chipBytes);
}

// `before` holds the frames that lead up to the refused request. In the rows with a wrong
// selection the read code suits the selected family, so the mismatch with the chip in the socket
// is what causes the refusal.
void tst_Simulator::blockRequestRefused_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QList<QByteArray>>("before");
    QTest::addColumn<int>("readCode");

    const QStringList chip24{"--chip", "24:64"};
    // Selecting works with an empty socket too; the missing chip shows only when a block is asked
    // for.
    QTest::newRow("empty socket") << QStringList{"--empty"} << QList<QByteArray>{selectRequest(1, 1)} << 0x20;
    QTest::newRow("other family selected") << chip24 << QList<QByteArray>{selectRequest(2, 1)} << 0x30;
    QTest::newRow("other addressing selected") << chip24 << QList<QByteArray>{selectRequest(1, 0)} << 0x20;
    QTest::newRow("93C chip selected as 93S")
        << QStringList{"--chip", "93C:46"} << QList<QByteArray>{selectRequest(4, 0)} << 0x40;
    QTest::newRow("nothing selected") << chip24 << QList<QByteArray>{} << 0x20;
    QTest::newRow("after deselect") << chip24 << QList<QByteArray>{selectRequest(1, 1), kDeselect} << 0x20;
    QTest::newRow("after release") << chip24 << QList<QByteArray>{selectRequest(1, 1), kRelease} << 0x20;
    // The reverse case: the selection suits the chip, but the code 30 belongs to the 25 family.
    QTest::newRow("code of another family") << chip24 << QList<QByteArray>{selectRequest(1, 1)} << 0x30;
}

void tst_Simulator::blockRequestRefused() {
    QFETCH(QStringList, args);
    QFETCH(QList<QByteArray>, before);
    QFETCH(int, readCode);
    const bool empty = args.contains("--empty");

    SimulatorProcess sim(args);
    const QByteArray memory = pattern(64, 1);
    // An empty socket has no content to preset. The memory has to be given before the start.
    if (!empty)
        sim.setMemory(memory);
    START(sim);
    Line line(sim.slavePath());
    for (const QByteArray &request : before) {
        line.send(request);
        // Just checks that an answer came, so that the next request is not sent into an exchange
        // still going on. Deselect answers with five bytes, select and release with four.
        QVERIFY(!line.receive(request == kDeselect ? 5 : 4).isEmpty());
    }
    // Read and write must be refused alike, each with its own code in the status reply.
    line.send(readRequest(readCode, 0));
    QCOMPARE(line.receive(5), statusReply(readCode, 1));
    line.send(writeRequest(readCode + 1, 0, hex("00 11")));
    QCOMPARE(line.receive(5), statusReply(readCode + 1, 1));
    QCOMPARE(line.quiet(), QByteArray());
    QCOMPARE(sim.stop(), 0);
    // An empty socket leaves no dump. Otherwise the start of the chip must be as it was, since the
    // refused write was aimed at address 0.
    if (empty)
        QCOMPARE(sim.chipDump(), QByteArray());
    else
        QCOMPARE(sim.chipDump().left(64), memory);
}

// The protection query answers 1 or 0, while a write to a protected chip answers 2: the status
// byte has a different meaning under each code.
void tst_Simulator::protection_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("protectionStatus");
    QTest::addColumn<int>("writeStatus");

    QTest::newRow("93S protected") << QStringList{"--chip", "93S:46", "--protected"} << 1 << 2;
    QTest::newRow("93S not protected") << QStringList{"--chip", "93S:46"} << 0 << 0;
}

void tst_Simulator::protection() {
    QFETCH(QStringList, args);
    QFETCH(int, protectionStatus);
    QFETCH(int, writeStatus);

    SimulatorProcess sim(args);
    START(sim);
    Line line(sim.slavePath());
    line.send(selectRequest(4, 0));
    QCOMPARE(line.receive(4), kSelectAck);
    line.send(kProtectStatus);
    QCOMPARE(line.receive(5), statusReply(0x42, protectionStatus));
    // Two bytes at address 2 are one whole page of this chip, so no wrapping is involved.
    line.send(writeRequest(0x41, 2, hex("12 34")));
    QCOMPARE(line.receive(5), statusReply(0x41, writeStatus));
    QCOMPARE(sim.stop(), 0);

    // Without a memory file the chip starts out as all FF. The two bytes appear in the dump only
    // if the write was granted.
    QByteArray expected(128, '\xFF');
    if (writeStatus == 0)
        expected.replace(2, 2, hex("12 34"));
    QCOMPARE(sim.chipDump(), expected);
}

// The failing rows tie status 2 to an unchanged page. The row with status 3 shows that the status
// given for success is just a number in the reply: all four pages are written all the same.
void tst_Simulator::writeOutcome_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("statuses"); // of write requests 1 to 4
    QTest::addColumn<QByteArray>("written");  // of write requests 1 to 4, '1' or '0'
    QTest::addColumn<double>("minSeconds");   // for the four writes

    QTest::newRow("error at 3") << QStringList{"--write-error-at", "3"} << hex("00 00 02 00")
                                << QByteArray("1101") << 0.0;
    QTest::newRow("errors at 1 and 2")
        << QStringList{"--write-error-at", "1,2"} << hex("02 02 00 00") << QByteArray("0011") << 0.0;
    QTest::newRow("success answered 3")
        << QStringList{"--write-status", "3"} << hex("03 03 03 03") << QByteArray("1111") << 0.0;
    // Four writes of 200 ms make 0.8 s; the limit of 0.75 leaves some room for rounding.
    QTest::newRow("page write time") << QStringList{"--write-time-ms", "200"} << hex("00 00 00 00")
                                     << QByteArray("1111") << 0.75;
}

void tst_Simulator::writeOutcome() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, statuses);
    QFETCH(QByteArray, written);
    QFETCH(double, minSeconds);

    // The 24:01 has 8-byte pages, so the blocks at 0, 8, 16 and 24 are whole pages, and a failed
    // one can be told from its neighbours.
    SimulatorProcess sim(QStringList{"--chip", "24:01"} + args);
    START(sim);
    Line line(sim.slavePath());
    line.send(selectRequest(1, 0));
    QCOMPARE(line.receive(4), kSelectAck);
    QByteArray expected(128, '\xFF');
    QElapsedTimer timer;
    timer.start();
    for (int block = 0; block < 4; ++block) {
        // A different start value for each block, so that data written to the wrong page would not
        // go unnoticed.
        const QByteArray data = pattern(8, block * 16);
        line.send(writeRequest(0x21, block * 8, data));
        QCOMPARE(line.receive(5), statusReply(0x21, statuses[block]));
        if (written[block] == '1')
            expected.replace(block * 8, 8, data);
    }
    // Covers just the four writes, as the timer starts after the selection. elapsed() is in
    // milliseconds, the column in seconds.
    QVERIFY(timer.elapsed() >= minSeconds * 1000);
    line.send(kDeselect);
    QCOMPARE(line.receive(5), kDeselectReply);
    QCOMPARE(sim.chipDump(), expected);
}

// An empty entry in `received` means that this request must stay unanswered. Replies are numbered
// from 1 and a dropped one keeps its number, so with reply 1 dropped, "drop 1 and 3" still lets
// the identity through as reply 2.
void tst_Simulator::lineFaults_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QList<QByteArray>>("received"); // after release, identify, protection query
    QTest::addColumn<double>("minSeconds");          // for the identify reply, from its request
    QTest::addColumn<QString>("event");

    const QByteArray r1 = kRelease;
    const QByteArray r2 = kDefaultIdentity;
    const QByteArray r3 = hex("3C 42 00 81 6C");
    // The default identity with C6 7C inverted to 39 83; the bytes before the checksum are
    // untouched.
    const QByteArray badCrc2 = hex("3C 02 01 0A 00 1A 2B 3C 39 83");
    using L = QList<QByteArray>;

    QTest::newRow("none") << QStringList() << L{r1, r2, r3} << 0.0 << QString();
    QTest::newRow("silent") << QStringList{"--silent"} << L{{}, {}, {}} << 0.0 << "dropped reply 1 (silent)";
    QTest::newRow("drop 2") << QStringList{"--drop", "2"} << L{r1, {}, r3} << 0.0 << "dropped reply 2";
    QTest::newRow("drop 1 and 3") << QStringList{"--drop", "1,3"} << L{{}, r2, {}} << 0.0
                                  << "dropped reply 3";
    QTest::newRow("bad crc 2") << QStringList{"--bad-crc", "2"} << L{r1, badCrc2, r3} << 0.0
                               << "bad crc in reply 2";
    QTest::newRow("late 2") << QStringList{"--late", "2:600"} << L{r1, r2, r3} << 0.55
                            << "late reply 2 by 600 ms";
    QTest::newRow("stray 2") << QStringList{"--stray", "2:FF3C00"} << L{r1, hex("FF 3C 00") + r2, r3} << 0.0
                             << "stray before reply 2: FF 3C 00";
    // Same bytes as in the row before, but with the 600 ms pause between the noise and the reply.
    // The byte sequence cannot show this, only the time can.
    QTest::newRow("stray 2 apart") << QStringList{"--stray", "2:FF3C00", "--stray-gap", "2:600"}
                                   << L{r1, hex("FF 3C 00") + r2, r3} << 0.55
                                   << "stray before reply 2: FF 3C 00";
    // Computed from the reply it goes with: the three bytes depend on the reply's content and
    // would not forge a frame ahead of another one.
    const QByteArray forging2 = forgingNoise(r2);
    QTest::newRow("forge 2") << QStringList{"--forge", "2"} << L{r1, forging2 + r2, r3} << 0.0
                             << "forged frame ahead of reply 2: " +
                                    QString::fromLatin1(forging2.toHex(' ').toUpper());
    // 100 start bytes in pieces of 32, 1 ms apart: the reply behind them some 4 ms on.
    QTest::newRow("flood 2") << QStringList{"--flood", "2:100"} << L{r1, QByteArray(100, '<') + r2, r3}
                             << 0.003 << "flood of 100 start bytes before reply 2";
    QTest::newRow("split 2") << QStringList{"--split", "2:3:600"} << L{r1, r2, r3} << 0.55
                             << "split reply 2 after 3 bytes by 600 ms";
    // Two splits of the same reply add up: 300 ms after byte 3 and 300 ms after byte 9, 0.6 s in
    // all.
    QTest::newRow("split 2 twice") << QStringList{"--split", "2:3:300", "--split", "2:9:300"} << L{r1, r2, r3}
                                   << 0.55 << "rest of reply 2 after 9 bytes";
    // The release reply has just four bytes, so a split after the fourth would leave no rest. The
    // reply goes out whole and the log says why.
    QTest::newRow("split past the end") << QStringList{"--split", "1:4:600"} << L{r1, r2, r3} << 0.0
                                        << "no split in reply 1 after 4 bytes: it has only 4";
    // Ten bytes in pieces of three: three gaps.
    QTest::newRow("chunk 3") << QStringList{"--chunk", "3:150"} << L{r1, r2, r3} << 0.4 << QString();
    // (4 + 10) bytes of 10 bits at 300 baud: 0.467 s.
    QTest::newRow("baud 300") << QStringList{"--baud", "300"} << L{r1, r2, r3} << 0.4 << QString();
    // The faults have to combine on one reply: the noise comes first, then the reply with its
    // checksum inverted, all after the delay. The limit is the 300 ms of lateness alone; the
    // pauses between the pieces come on top.
    QTest::newRow("all at once") << QStringList{"--late", "2:300",   "--stray", "2:AA",   "--bad-crc",
                                                "2",      "--chunk", "4:30",    "--drop", "3"}
                                 << L{r1, hex("AA") + badCrc2, {}} << 0.3 << "dropped reply 3";
}

void tst_Simulator::lineFaults() {
    QFETCH(QStringList, args);
    QFETCH(QList<QByteArray>, received);
    QFETCH(double, minSeconds);
    QFETCH(QString, event);

    SimulatorProcess sim(args);
    START(sim);
    Line line(sim.slavePath());
    // The position in this list is the reply number minus one, the number the options in the table
    // refer to.
    const QList<QByteArray> requests{kRelease, kIdentify, kProtectStatus};
    for (int i = 0; i < requests.size(); ++i) {
        QElapsedTimer timer;
        timer.start();
        line.send(requests[i]);
        // Where no reply is due, receive(0) would return at once and prove nothing, so quiet()
        // listens for a while instead.
        const QByteArray got = received[i].isEmpty() ? line.quiet() : line.receive(received[i].size());
        QCOMPARE(got, received[i]);
        // The time is checked for reply 2 alone, and as a lower limit, so a busy machine cannot
        // fail it.
        if (i == 1)
            QVERIFY2(timer.elapsed() >= minSeconds * 1000, qPrintable(QString::number(timer.elapsed())));
    }
    QCOMPARE(line.quiet(), QByteArray());
    // The faults concern replies: the requests must be logged in full even when their answers were
    // dropped or spoiled.
    QCOMPARE(sim.requests(), requests);
    if (!event.isEmpty())
        QVERIFY2(sim.events().contains(event), qPrintable(sim.events().join('\n')));
}

// Replies that are well-formed frames but carry wrong bytes: what the checksum cannot catch
// (flipped data bits) and what only the start byte gives away. The chip is never changed.
void tst_Simulator::alteredReplies_data() {
    // The expected replies are built by altering the data or the start byte first and framing
    // afterwards, so that their checksums are right for the wrong bytes.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QList<QByteArray>>("replies"); // to the session in alteredReplies()
    QTest::addColumn<QStringList>("events");
    using L = QList<QByteArray>;

    const QByteArray memory = pattern(128, 3);
    const QByteArray block0 = memory.left(32);
    const QByteArray block1 = memory.mid(32, 32);
    // Code 30 sent to a 24 chip: a reply that carries a status and no block data.
    const QByteArray refused = statusReply(0x30, 1);
    const QByteArray select = kSelectAck;
    // The session without faults, also used as a source of unaltered entries. Indices start at 0
    // and reply numbers at 1, so plain[2] is reply 3.
    const L plain{
        select,        blockReply(0x20, block0), blockReply(0x20, block1), blockReply(0x20, block0), refused,
        kDeselectReply};

    QTest::newRow("none") << QStringList() << plain << QStringList();
    QTest::newRow("flip first data byte")
        << QStringList{"--flip", "2:0"}
        << L{select,        blockReply(0x20, withLowBitsFlipped(block0, {0})), plain[2], plain[3], refused,
             kDeselectReply}
        << QStringList{"flipped bit in reply 2 at data byte 0"};
    // Replies 2 and 4 carry the same block. Reply 2 comes out right and reply 4 altered, which
    // shows that the flip belongs to the reply and not to the chip.
    QTest::newRow("flip last data byte and another reply's")
        << QStringList{"--flip", "3:31", "--flip", "4:5"}
        << L{select,
             plain[1],
             blockReply(0x20, withLowBitsFlipped(block1, {31})),
             blockReply(0x20, withLowBitsFlipped(block0, {5})),
             refused,
             kDeselectReply}
        << QStringList{"flipped bit in reply 3 at data byte 31", "flipped bit in reply 4 at data byte 5"};
    // The options name offset 30 before offset 1. One reply has to carry both flips, and each has
    // its own line in the log.
    QTest::newRow("two flips in one reply")
        << QStringList{"--flip", "2:30", "--flip", "2:1"}
        << L{select,   blockReply(0x20, withLowBitsFlipped(block0, {1, 30})),
             plain[2], plain[3],
             refused,  kDeselectReply}
        << QStringList{"flipped bit in reply 2 at data byte 1", "flipped bit in reply 2 at data byte 30"};
    // A flip needs block data. Aimed at an acknowledgement or a refusal it changes nothing, and
    // the log has to say so, or a test using it would seem to have tried something.
    QTest::newRow("flip aimed at the select acknowledgement")
        << QStringList{"--flip", "1:0"} << plain << QStringList{"no block data to flip in reply 1"};
    QTest::newRow("flip aimed at a refused read")
        << QStringList{"--flip", "5:2"} << plain << QStringList{"no block data to flip in reply 5"};
    // The checksum is taken over the wrong start byte, so it holds; comparing the first byte is
    // the one way to notice.
    QTest::newRow("bad start in block data")
        << QStringList{"--bad-start", "2"}
        << L{select, frame(bytes({0x20, 0xA0}) + block0, '>'), plain[2], plain[3], refused, kDeselectReply}
        << QStringList{"bad start byte in reply 2"};
    QTest::newRow("bad start in two status replies")
        << QStringList{"--bad-start", "1,5"}
        << L{frame(bytes({0x10}), '>'),       plain[1],      plain[2], plain[3],
             frame(bytes({0x30, 0x01}), '>'), kDeselectReply}
        << QStringList{"bad start byte in reply 1", "bad start byte in reply 5"};
    // The order of the steps shows in the bytes: flip, then start byte, then a checksum over both,
    // and that checksum inverted at the end.
    QTest::newRow("flip, bad start and bad crc together")
        << QStringList{"--flip", "3:7", "--bad-start", "3", "--bad-crc", "3"}
        << L{select,
             plain[1],
             invertedCrc(frame(bytes({0x20, 0xA0}) + withLowBitsFlipped(block1, {7}), '>')),
             plain[3],
             refused,
             kDeselectReply}
        << QStringList{"flipped bit in reply 3 at data byte 7", "bad start byte in reply 3",
                       "bad crc in reply 3"};
}

void tst_Simulator::alteredReplies() {
    QFETCH(QStringList, args);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QStringList, events);

    // Must be the same pattern as in alteredReplies_data(), from which the expected blocks were
    // cut.
    const QByteArray memory = pattern(128, 3);
    SimulatorProcess sim(QStringList{"--chip", "24:01"} + args);
    sim.setMemory(memory);
    START(sim);
    Line line(sim.slavePath());
    // Block 0 is read twice, before and after block 1; the fifth request is the refused one.
    const QList<QByteArray> requests{selectRequest(1, 0),  readRequest(0x20, 0), readRequest(0x20, 32),
                                     readRequest(0x20, 0), readRequest(0x30, 0), kDeselect};
    for (int i = 0; i < requests.size(); ++i) {
        line.send(requests[i]);
        QCOMPARE(line.receive(replies[i].size()), replies[i]);
    }
    QCOMPARE(line.quiet(), QByteArray());
    // The log holds the replies as they went out, faults included, not as they would have been.
    QCOMPARE(sim.replies(), replies);
    const QStringList logged = sim.events();
    for (const QString &event : events)
        QVERIFY2(logged.contains(event), qPrintable(logged.join('\n')));
    QCOMPARE(sim.chipDump(), memory);
}

// Part of a reply is in the port while the rest is held back; the reply after it follows the
// rest, in order.
void tst_Simulator::splitReply_data() {
    // Reply 2 is the block data, 37 bytes long, so a split after 36 holds back just the second
    // checksum byte.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("firstPart"); // bytes of reply 2 sent at once
    QTest::addColumn<double>("restAfter");

    QTest::newRow("block data after 10 bytes") << QStringList{"--split", "2:10:800"} << 10 << 0.8;
    QTest::newRow("block data but its last byte") << QStringList{"--split", "2:36:800"} << 36 << 0.8;
    QTest::newRow("only the start byte") << QStringList{"--split", "2:1:800"} << 1 << 0.8;
    // A chunk size of one byte without pauses. The split still decides where the reply stops for
    // 800 ms.
    QTest::newRow("instead of --chunk") << QStringList{"--chunk", "1:0", "--split", "2:10:800"} << 10 << 0.8;
    QTest::newRow("on a paced line") << QStringList{"--baud", "9600", "--split", "2:10:800"} << 10 << 0.8;
}

void tst_Simulator::splitReply() {
    QFETCH(QStringList, args);
    QFETCH(int, firstPart);
    QFETCH(double, restAfter);

    const QByteArray memory = pattern(128, 9);
    SimulatorProcess sim(QStringList{"--chip", "24:01"} + args);
    sim.setMemory(memory);
    START(sim);
    Line line(sim.slavePath());
    line.send(selectRequest(1, 0));
    QCOMPARE(line.receive(4), kSelectAck);

    const QByteArray reply = blockReply(0x20, memory.left(32));
    const QString rest = QStringLiteral("rest of reply 2 after %1 bytes").arg(firstPart);
    QElapsedTimer timer;
    timer.start();
    // Both requests go in one write, so the identify request is already waiting while the block
    // data is held back. An answer to it that overtook the rest would break the order checked
    // below.
    line.send(readRequest(0x20, 0) + kIdentify);
    const QByteArray first = line.receive(firstPart);
    // The simulator logs the rest before it writes it: while the log does not have it yet, the
    // bytes in hand are all there was.
    if (!sim.events().contains(rest))
        QCOMPARE(first, reply.left(firstPart));
    // `first` may already hold more than `firstPart`, so what is still owed is counted from its
    // real size: 37 + 10 bytes in all.
    QCOMPARE(first + line.receive(reply.size() + 10 - first.size()), reply + kDefaultIdentity);
    QVERIFY(timer.elapsed() >= restAfter * 1000);
    QCOMPARE(line.quiet(), QByteArray());

    // The extra parentheses keep the commas of the list from being read as separate macro
    // arguments.
    QCOMPARE(sim.replies(), (QList<QByteArray>{kSelectAck, reply, kDefaultIdentity}));
    const QStringList events = sim.events();
    QVERIFY2(
        events.contains(
            QStringLiteral("split reply 2 after %1 bytes by %2 ms").arg(firstPart).arg(restAfter * 1000)),
        qPrintable(events.join('\n')));
    // The stamps of the reply's start and of its rest, by the simulator's clock.
    double replyAt = -1;
    // -1 stands for "not found". If either entry is missing from the log, the final check fails.
    double restAt = -1;
    QFile log(sim.logPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    for (const QByteArray &entry : log.readAll().split('\n')) {
        const QString text = QString::fromLatin1(entry);
        // An entry starts with its stamp in seconds, followed by the direction and the bytes. The
        // code and A0 pick out the block data, and only the first match counts.
        if (replyAt < 0 && text.contains(QLatin1String(" DEV< 3C 20 A0")))
            replyAt = text.section(' ', 0, 0).toDouble();
        if (text.endsWith(QLatin1String(" # ") + rest))
            restAt = text.section(' ', 0, 0).toDouble();
    }
    // Measured by one clock, within the simulator, so the test's own delays in reading do not
    // enter. The allowance covers the rounding of the two stamps.
    QVERIFY(replyAt >= 0 && restAt >= replyAt + restAfter - kStampRounding);
}

// A second request sent while the first reply is still owed is read at once, and its reply
// follows the first without overlapping it on the line.
void tst_Simulator::queuedReplies_data() {
    // The limits lie a little below the computed times. At 300 baud and 10 bits a byte, 14 bytes
    // take 0.467 s and 4 bytes 0.133 s; the table asks for 0.4 and 0.12.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<double>("firstReplyAfter"); // from the first request
    QTest::addColumn<double>("secondAfterFirst");

    QTest::newRow("late first reply") << QStringList{"--late", "1:500"} << 0.45 << 0.0;
    // 14 bytes for the first exchange at 300 baud, then the second reply's own 4 bytes.
    QTest::newRow("paced line") << QStringList{"--baud", "300"} << 0.4 << 0.12;
}

void tst_Simulator::queuedReplies() {
    QFETCH(QStringList, args);
    QFETCH(double, firstReplyAfter);
    QFETCH(double, secondAfterFirst);

    SimulatorProcess sim(args);
    START(sim);
    Line line(sim.slavePath());
    line.send(kIdentify);
    // Long enough for the second request to arrive on its own, and well short of the 450 ms or so
    // for which the first reply is still owed.
    QTest::qSleep(100);
    line.send(kRelease);
    QCOMPARE(line.receive(14), kDefaultIdentity + kRelease);

    const auto frames = sim.frames();
    QCOMPARE(frames.size(), 4);
    // The order in the log is the proof: both requests stand before both replies, so the second
    // was read while the first was unanswered.
    QVERIFY(frames[0].fromPc && frames[1].fromPc && !frames[2].fromPc && !frames[3].fromPc);
    QCOMPARE(frames[2].bytes, kDefaultIdentity);
    QVERIFY(frames[2].seconds - frames[0].seconds >= firstReplyAfter);
    QVERIFY(frames[3].seconds - frames[2].seconds >= secondAfterFirst);
}

// The adapter holds what left the line for its latency timer; the line itself is free at once,
// so a second reply follows the first by its own line time, not by another latency.
void tst_Simulator::adapterLatency_data() {
    // The upper limits all lie below the latency of 1 s. A second reply that waited for a latency
    // of its own after the first would exceed them.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<double>("firstReplyAfter"); // from the requests
    QTest::addColumn<double>("minGap");          // between the two replies
    QTest::addColumn<double>("maxGap");

    QTest::newRow("unpaced") << QStringList{"--adapter-latency", "1000"} << 1.0 << 0.0 << 0.5;
    // 14 bytes of the first exchange at 300 baud, then the latency; the second reply's 4 bytes
    // need 0.133 s on the line.
    // The gaps are measured between two hand-overs to the pseudo-terminal, and the first of them
    // may come late on a busy machine: the lower bounds leave room for that.
    QTest::newRow("paced line") << QStringList{"--baud", "300", "--adapter-latency", "1000"} << 1.46 << 0.1
                                << 0.63;
    // Each piece is held on its own: the first reply's second piece leaves the line 0.3 s after
    // its first, and the second reply right after it.
    QTest::newRow("chunked replies") << QStringList{"--chunk", "5:300", "--adapter-latency", "1000"} << 1.0
                                     << 0.25 << 0.8;
}

void tst_Simulator::adapterLatency() {
    QFETCH(QStringList, args);
    QFETCH(double, firstReplyAfter);
    QFETCH(double, minGap);
    QFETCH(double, maxGap);

    SimulatorProcess sim(args);
    START(sim);
    Line line(sim.slavePath());
    QElapsedTimer timer;
    timer.start();
    // Sent together, so that the second reply is ready to follow as soon as the line is free.
    line.send(kIdentify + kRelease);
    QCOMPARE(line.receive(14), kDefaultIdentity + kRelease);
    // This is the PC's clock; the checks below repeat the limit with the simulator's stamps.
    QVERIFY2(timer.elapsed() >= firstReplyAfter * 1000, qPrintable(QString::number(timer.elapsed())));

    const auto frames = sim.frames();
    QCOMPARE(frames.size(), 4);
    QVERIFY(frames[0].fromPc && frames[1].fromPc && !frames[2].fromPc && !frames[3].fromPc);
    QCOMPARE(frames[2].bytes, kDefaultIdentity);
    // The reply is stamped when the PC could have it.
    const double first = frames[2].seconds - frames[1].seconds;
    const double gap = frames[3].seconds - frames[2].seconds;
    QVERIFY2(first >= firstReplyAfter - kStampRounding, qPrintable(QString::number(first)));
    // The lower limit shows that the second reply still takes its time on the line, the upper one
    // that the latency is not added again.
    QVERIFY2(gap >= minGap && gap < maxGap, qPrintable(QString::number(gap)));
}

void tst_Simulator::hangup() {
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyORMIS");
    // The count is of requests: the second one is received but not answered, and the line goes
    // down in its place.
    SimulatorProcess sim({"--hangup-after", "2", "--link", link});
    START(sim);
    Line line(link);
    QVERIFY(line.isOpen());
    line.send(kRelease);
    QCOMPARE(line.receive(4), kRelease);
    line.send(kIdentify);
    QVERIFY(line.hungUp());
    // isSymLink() looks at the link itself, so a link left behind would be found even though its
    // target is gone.
    QVERIFY(!QFileInfo(link).isSymLink());
    QCOMPARE(sim.replies(), QList<QByteArray>{kRelease});
    QVERIFY(sim.events().contains("hangup after request 2"));
    // Only the device side of the line is gone; the process lives on and still has to end in the
    // regular way.
    QVERIFY(sim.isRunning());
    QCOMPARE(sim.stop(), 0);
}

// `requests` lists the frames the simulator should accept, so the rubbish before them must be
// absent from its log.
void tst_Simulator::resync_data() {
    QTest::addColumn<QList<QByteArray>>("pieces"); // sent 100 ms apart
    QTest::addColumn<QList<QByteArray>>("requests");
    QTest::addColumn<QByteArray>("reply");
    using L = QList<QByteArray>;

    const QByteArray readAt0 = hex("3C 20 A0 00 00 20 A7 38");
    const QByteArray write1 = hex("3C 21 A0 00 00 01 55 A0 04");
    QTest::newRow("bad crc") << L{hex("3C 01 D1 71"), kIdentify} << L{kIdentify} << kDefaultIdentity;
    // The checksum of this frame is right; the unknown code alone is the reason to ignore it.
    QTest::newRow("unknown command") << L{hex("3C 22 90 A9"), kRelease} << L{kRelease} << kRelease;
    QTest::newRow("noise") << L{hex("00 FF 55 70"), kRelease} << L{kRelease} << kRelease;
    // The second 3C has to be taken as a new start and not as a command code, or the release
    // request behind it would be lost.
    QTest::newRow("start byte as command") << L{hex("3C") + kRelease} << L{kRelease} << kRelease;
    // One checksum byte is missing. The 3C of the next request arrives in its place and must still
    // count as a start byte.
    QTest::newRow("truncated frame") << L{hex("3C 02 91"), kRelease} << L{kRelease} << kRelease;
    // The counterpart to the truncated frame: a pause of 100 ms inside a request must not make the
    // simulator give it up. No chip is selected, so the answer is status 1.
    QTest::newRow("split read") << L{readAt0.left(3), readAt0.mid(3)} << L{readAt0} << hex("3C 20 01 69 CC");
    // The first piece ends just before the count, so the length of the frame is still unknown when
    // the pause comes.
    QTest::newRow("split before count")
        << L{write1.left(5), write1.mid(5)} << L{write1} << hex("3C 21 01 68 5C");
}

void tst_Simulator::resync() {
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QList<QByteArray>, requests);
    QFETCH(QByteArray, reply);

    SimulatorProcess sim;
    START(sim);
    Line line(sim.slavePath());
    for (const QByteArray &piece : pieces) {
        line.send(piece);
        QTest::qSleep(100);
    }
    // Nothing is read until the last piece is sent; a reply to any of the rubbish would stand in
    // front of the expected one and fail the comparison.
    QCOMPARE(line.receive(reply.size()), reply);
    QCOMPARE(line.quiet(), QByteArray());
    QCOMPARE(sim.requests(), requests);
}

// The program opens and closes the port for every operation; the device must stay reachable,
// under its link name too, and a chip left selected is saved when the simulator stops.
void tst_Simulator::linkAndReopen() {
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyORMIS");
    QVERIFY(QFile::link("/nonexistent", link)); // a stale link from an earlier run is replaced
    SimulatorProcess sim({"--chip", "24:01", "--link", link});
    START(sim);
    // The link has to lead to this run's pseudo-terminal and no longer to the old target.
    QCOMPARE(QFileInfo(link).symLinkTarget(), sim.slavePath());

    Line first(link);
    first.send(selectRequest(1, 0));
    QCOMPARE(first.receive(4), kSelectAck);
    first.send(writeRequest(0x21, 0, hex("01 02 03")));
    QCOMPARE(first.receive(5), statusReply(0x21, 0));
    // Leaves no PC end open, as between two operations of the program. The simulator must not take
    // this for the end of the line.
    first.close();

    Line second(link);
    second.send(kIdentify);
    QCOMPARE(second.receive(10), kDefaultIdentity);
    // No deselect was sent, so it is the stop that has to save the three bytes.
    QCOMPARE(sim.stop(), 0);
    // exists() follows the link and is false for a dangling one, so isSymLink() is needed as well.
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
    QCOMPARE(sim.chipDump(), hex("01 02 03") + QByteArray(125, '\xFF'));
}

// Chips taken out and put in while the simulator runs, each one's content kept in its own dump.
void tst_Simulator::controlChipChanges_data() {
    // All chips here hold 128 bytes, a size the test takes for granted. The 50-byte file leaves FF
    // behind it, and the 200-byte file is cut off at 128.
    QTest::addColumn<QString>("chip");
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("addressing");
    QTest::addColumn<int>("readCode");
    QTest::addColumn<bool>("emptyAtStart");
    // A null array, not merely an empty one, selects the plain "insert" that puts in an erased
    // chip.
    QTest::addColumn<QByteArray>("inserted"); // content of the file for "insert FILE"; null: "insert"

    QTest::newRow("24:01, then an erased one") << "24:01" << 1 << 0 << 0x20 << false << QByteArray();
    QTest::newRow("24:01, then one from a short file")
        << "24:01" << 1 << 0 << 0x20 << false << pattern(50, 7);
    QTest::newRow("empty at start, then a 93C:46 from a long file")
        << "93C:46" << 3 << 0 << 0x40 << true << pattern(200, 3);
    QTest::newRow("empty at start, then an erased 25:010")
        << "25:010" << 2 << 0 << 0x30 << true << QByteArray();
}

void tst_Simulator::controlChipChanges() {
    QFETCH(QString, chip);
    QFETCH(int, family);
    QFETCH(int, addressing);
    QFETCH(int, readCode);
    QFETCH(bool, emptyAtStart);
    QFETCH(QByteArray, inserted);
    const int writeCode = readCode + 1;
    const int capacity = 128;

    SimulatorProcess sim(QStringList{"--chip", chip} +
                         (emptyAtStart ? QStringList{"--empty"} : QStringList()));
    QByteArray first = pattern(capacity, 1);
    if (!emptyAtStart)
        sim.setMemory(first);
    // Has to come before the start, like the memory; control() is used once the simulator runs.
    sim.enableControl();
    START(sim);
    Line line(sim.slavePath());
    line.send(selectRequest(family, addressing));
    QCOMPARE(line.receive(4), kSelectAck);
    if (!emptyAtStart) {
        line.send(writeRequest(writeCode, 0, hex("5A A5")));
        QCOMPARE(line.receive(5), statusReply(writeCode, 0));
        first.replace(0, 2, hex("5A A5"));
        // No deselect before it: the bytes just written must be in the dump of the chip taken out
        // all the same.
        QVERIFY2(sim.control("remove"), qPrintable(sim.errorString()));
        QCOMPARE(sim.removedChipDump(1), first);
        QVERIFY2(sim.events().contains(QStringLiteral("control 1 \"remove\": chip %1 taken out, dump %2")
                                           .arg(chip, sim.removedChipDumpPath(1))),
                 qPrintable(sim.events().join('\n')));
    }

    // The socket is empty, the selection stays.
    line.send(readRequest(readCode, 0));
    QCOMPARE(line.receive(5), statusReply(readCode, 1));
    line.send(writeRequest(writeCode, 0, hex("11")));
    QCOMPARE(line.receive(5), statusReply(writeCode, 1));

    QByteArray second(capacity, '\xFF');
    QString insert = QStringLiteral("insert");
    if (!inserted.isNull()) {
        // The space in the name is deliberate use of the command's form: everything after "insert
        // " is the path.
        const QString path = sim.directory() + QStringLiteral("/next chip.bin");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(inserted) == inserted.size());
        // Closing writes out Qt's buffer; before that the simulator might find the file empty or
        // short.
        file.close();
        insert += QLatin1Char(' ') + path;
        second.replace(0, std::min<int>(capacity, inserted.size()), inserted.left(capacity));
    }
    QVERIFY2(sim.control(insert), qPrintable(sim.errorString()));
    // Sent without a new select, as the selection outlives the change of chips. The last 32 bytes
    // tell the cases apart: FF behind the short file, bytes 96 to 127 of the long one.
    line.send(readRequest(readCode, capacity - 32));
    QCOMPARE(line.receive(37), blockReply(readCode, second.right(32)));
    line.send(writeRequest(writeCode, 4, hex("C3 3C")));
    QCOMPARE(line.receive(5), statusReply(writeCode, 0));
    second.replace(4, 2, hex("C3 3C"));
    line.send(kDeselect);
    QCOMPARE(line.receive(5), kDeselectReply);
    QCOMPARE(sim.chipDump(), second);

    // The dumps of removed chips are numbered from 1 in the order of removal; with an empty socket
    // at the start there was no first removal.
    const int k = emptyAtStart ? 1 : 2;
    QVERIFY2(sim.control("remove"), qPrintable(sim.errorString()));
    QCOMPARE(sim.removedChipDump(k), second);
    // The dump holds the chip in the socket; there is none, at the end either.
    QCOMPARE(sim.chipDump(), QByteArray());
    QCOMPARE(sim.stop(), 0);
    QCOMPARE(sim.chipDump(), QByteArray());
    // Stopping with an empty socket must not produce another dump, nor may the second removal
    // overwrite the first one's.
    QCOMPARE(sim.removedChipDump(k + 1), QByteArray());
    if (!emptyAtStart)
        QCOMPARE(sim.removedChipDump(1), first);
}

// Control lines against a selected 24:01 chip. Steps: "control LINE", or "write S": the next
// 8-byte block is written and answers status S.
void tst_Simulator::controlScript_data() {
    // The event numbers count the control lines, ignored ones included; "write" steps do not
    // count.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("event");

    QTest::newRow("write-error-next")
        << QStringList{"control write-error-next", "write 2", "write 0", "write 0"}
        << "control 1 \"write-error-next\": the next write fails";
    QTest::newRow("armed twice, one write fails")
        << QStringList{"control write-error-next", "control write-error-next", "write 2", "write 0"}
        << "control 2 \"write-error-next\": the next write fails";
    // The write refused for lack of a chip answers 1 and does not use up the armed error, which
    // then hits the first write to the new chip.
    QTest::newRow("a refused write leaves it armed")
        << QStringList{"control write-error-next", "control remove", "write 1",
                       "control insert",           "write 2",        "write 0"}
        << "control 3 \"insert\": chip 24:01 put in, erased";
    QTest::newRow("unknown line") << QStringList{"control frobnicate 3", "write 0"}
                                  << "control 1 \"frobnicate 3\": unknown, ignored";
    QTest::newRow("remove with an argument is unknown")
        << QStringList{"control remove now", "write 0"} << "control 1 \"remove now\": unknown, ignored";
    QTest::newRow("insert into a full socket")
        << QStringList{"control insert", "write 0"} << "control 1 \"insert\": socket not empty, ignored";
    QTest::newRow("remove from an empty socket") << QStringList{"control remove", "control remove", "write 1"}
                                                 << "control 2 \"remove\": socket already empty, ignored";
    // The chip was already taken out, and the failed insert must not put in an erased one instead:
    // the write after it is refused.
    QTest::newRow("insert from a missing file")
        << QStringList{"control remove", "control insert /nonexistent/chip.bin", "write 1"}
        << "control 2 \"insert /nonexistent/chip.bin\": cannot open memory file /nonexistent/chip.bin: No "
           "such "
           "file or directory; the socket stays empty";
}

void tst_Simulator::controlScript() {
    QFETCH(QStringList, steps);
    QFETCH(QString, event);

    const QByteArray memory = pattern(128, 2);
    SimulatorProcess sim({"--chip", "24:01"});
    sim.setMemory(memory);
    sim.enableControl();
    START(sim);
    Line line(sim.slavePath());
    line.send(selectRequest(1, 0));
    QCOMPARE(line.receive(4), kSelectAck);

    // What the chip in the socket should hold, and the chips taken out.
    QByteArray chip = memory;
    // `chip`, `present` and `removed` follow the script on the test's side, so that the dumps can
    // be predicted without asking the simulator.
    bool present = true;
    QList<QByteArray> removed;
    int block = 0;
    for (const QString &step : steps) {
        // Everything after the first space: "insert /nonexistent/chip.bin" for a control step, the
        // bare status for a write step.
        const QString argument = step.section(' ', 1);
        if (step.startsWith("control ")) {
            QVERIFY2(sim.control(argument), qPrintable(sim.errorString()));
            // The whole line is compared, so "remove now" or an insert from a missing file leaves
            // the model as it is, like the ignored commands they stand for.
            if (argument == "remove" && present) {
                removed << chip;
                present = false;
            } else if (argument == "insert" && !present) {
                chip = QByteArray(128, '\xFF');
                present = true;
            }
        } else {
            const QByteArray data = pattern(8, 0x40 + block);
            line.send(writeRequest(0x21, block * 8, data));
            QCOMPARE(line.receive(5), statusReply(0x21, argument.toInt()));
            if (argument.toInt() == 0)
                chip.replace(block * 8, 8, data);
            // Moves on after failed and refused writes too, so each write has a block of its own
            // and a later success cannot cover up an earlier mistake.
            ++block;
        }
    }
    QVERIFY2(sim.events().contains(event), qPrintable(sim.events().join('\n')));
    QCOMPARE(sim.stop(), 0);
    QCOMPARE(sim.chipDump(), present ? chip : QByteArray());
    // Goes one past the last removal, to show that there is no dump beyond those expected.
    for (int k = 0; k <= removed.size(); ++k)
        QCOMPARE(sim.removedChipDump(k + 1), k < removed.size() ? removed[k] : QByteArray());
}

// The FIFO never holds up the line: a writer may leave half a line and go, and the next one
// finishes it.
void tst_Simulator::controlFifo_data() {
    QTest::addColumn<bool>("fifoThere");
    QTest::newRow("made by the simulator") << false;
    QTest::newRow("a FIFO already there") << true;
}

void tst_Simulator::controlFifo() {
    QFETCH(bool, fifoThere);
    QTemporaryDir dir;
    const QString fifo = dir.filePath("control");
    if (fifoThere)
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    SimulatorProcess sim({"--chip", "24:01", "--control", fifo});
    START(sim);
    QFileInfo info(fifo);
    // Neither file nor directory is as close as QFileInfo comes here to saying that it is a FIFO.
    QVERIFY(info.exists() && !info.isFile() && !info.isDir());

    auto writeToFifo = [&](const QByteArray &text) {
        // With O_NONBLOCK, opening a FIFO for writing fails when nobody has it open for reading,
        // where a plain open would hang the test. Each call opens and closes anew and so acts as a
        // separate writer.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        const bool written = fd >= 0 && ::write(fd, text.constData(), text.size()) == text.size();
        if (fd >= 0)
            ::close(fd);
        return written;
    };
    Line line(sim.slavePath());
    // Half a command and the writer is gone; the identify exchange then shows that the line is
    // still served.
    QVERIFY(writeToFifo("rem"));
    line.send(kIdentify);
    QCOMPARE(line.receive(10), kDefaultIdentity);
    QVERIFY(writeToFifo("ove\n"));
    // Nothing tells this writer when its command has been carried out, so the log is looked at
    // repeatedly until the entry appears or the time is up.
    QTRY_VERIFY2(sim.events().contains(QStringLiteral("control 1 \"remove\": chip 24:01 taken out, dump %1")
                                           .arg(sim.removedChipDumpPath(1))),
                 qPrintable(sim.events().join('\n')));
    QCOMPARE(sim.removedChipDump(1), QByteArray(128, '\xFF'));
    line.send(kRelease);
    QCOMPARE(line.receive(4), kRelease);
    QCOMPARE(sim.stop(), 0);
    // The simulator clears away the FIFO it made itself and leaves one that was there before.
    QCOMPARE(QFileInfo::exists(fifo), fifoThere);
}

void tst_Simulator::controlPathTaken() {
    QTemporaryDir dir;
    const QString path = dir.filePath("control");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("keep") == 4);
    file.close();
    QProcess process;
    // Started directly, as the program is expected to end at once. Exit code 1 marks a failure at
    // run time, in contrast to 2 for a bad command line.
    process.start(SimulatorProcess::program(), {"--control", path});
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitCode(), 1);
    // An empty standard output means that no device path was announced to whoever started the
    // program.
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    QVERIFY(process.readAllStandardError().startsWith("ormis24-sim: "));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file in the way must keep its content: it is neither replaced by a FIFO nor written to.
    QCOMPARE(file.readAll(), QByteArray("keep"));
}

void tst_Simulator::inputDecidesLife_data() {
    QTest::addColumn<bool>("pipe");
    QTest::newRow("pipe closed: exits") << true;
    QTest::newRow("/dev/null: keeps running") << false;
}

void tst_Simulator::inputDecidesLife() {
    QFETCH(bool, pipe);
    QTemporaryDir dir;
    const QString dump = dir.filePath("chip.bin");
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A file that is at its end from the start. End of input must not stop the simulator here,
    // while a pipe that closes must.
    if (!pipe)
        process.setStandardInputFile(QProcess::nullDevice());
    process.start(SimulatorProcess::program(), {"--chip", "24:01", "--dump", dump});
    // The first line of output names the device. Waiting for it makes sure the simulator is up
    // before its input is closed.
    QVERIFY(process.waitForReadyRead(5000));
    QVERIFY(process.readLine().startsWith("/dev/"));

    process.closeWriteChannel();
    if (pipe) {
        QVERIFY(process.waitForFinished(5000));
    } else {
        QVERIFY(!process.waitForFinished(500));
        // SIGTERM on Unix. The simulator has to turn it into an orderly end, with exit code 0 and
        // the dump written, just as after a closed pipe.
        process.terminate();
        QVERIFY(process.waitForFinished(5000));
    }
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QFile file(dump);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray(128, '\xFF'));
}

void tst_Simulator::rejectsBadCommandLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("unknown option") << QStringList{"--frobnicate"};
    // Rows differ in whether the name or the value is wrong, but the outcome is the same for all:
    // message, exit code 2, no device.
    QTest::newRow("unknown chip") << QStringList{"--chip", "24:03"};
    QTest::newRow("protected 24 chip") << QStringList{"--chip", "24:64", "--protected"};
    QTest::newRow("version byte too long") << QStringList{"--device-version", "1.234"};
    // The device's version moved to --device-version; an old command line must not start a
    // device that answers with the default version instead.
    QTest::newRow("--version with a value") << QStringList{"--version", "2.10"};
    QTest::newRow("--version=") << QStringList{"--version=2.10"};
    QTest::newRow("short serial") << QStringList{"--serial", "001122"};
    QTest::newRow("late without delay") << QStringList{"--late", "2"};
    // A block has 32 bytes, so 31 is the last valid offset. Replies are counted from 1, which
    // rules out 0 in the next two rows.
    QTest::newRow("flip past the block") << QStringList{"--flip", "2:32"};
    QTest::newRow("flip of reply 0") << QStringList{"--flip", "0:1"};
    QTest::newRow("bad start of reply 0") << QStringList{"--bad-start", "0"};
    QTest::newRow("split without delay") << QStringList{"--split", "2:3"};
    QTest::newRow("split after no bytes") << QStringList{"--split", "2:0:100"};
    // The limit is 60000 ms; this is one more.
    QTest::newRow("adapter latency over a minute") << QStringList{"--adapter-latency", "60001"};
    // The combination is accepted once there is a control channel, as controlChipChanges() uses
    // it: the chip named is then the one that can be put in later.
    QTest::newRow("empty socket and a chip, no control") << QStringList{"--empty", "--chip", "24:01"};
    QTest::newRow("protected empty socket, no control") << QStringList{"--empty", "--protected"};
}

void tst_Simulator::rejectsBadCommandLine() {
    QFETCH(QStringList, args);
    QProcess process;
    process.start(SimulatorProcess::program(), args);
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitCode(), 2);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    QVERIFY(process.readAllStandardError().startsWith("ormis24-sim: "));
}

void tst_Simulator::version() {
    QProcess process;
    process.start(SimulatorProcess::program(), {"--version"});
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // The version macro has to be a string literal, as the compiler joins it with its neighbours.
    // The comparison takes in the line end, so nothing else may be printed.
    QCOMPARE(process.readAllStandardOutput(), QByteArray("ormis24-sim " ORMIS24_VERSION "\n"));
    QCOMPARE(process.readAllStandardError(), QByteArray());
}

void tst_Simulator::helpNamesOption_data() {
    QTest::addColumn<QString>("option");
    // The texts include the placeholders for the values, whose length helps decide which of the
    // two layouts applies.
    for (const char *option : {"--device-version MAJ.MIN", "--bad-start N[,M..]", "--forge N[,M..]",
                               "--flip N:OFFSET", "--split N:K:MS", "--adapter-latency MS", "--control FIFO",
                               "--version", "--write-error-at N[,M..]", "--link PATH", "--flood N:COUNT"})
        QTest::newRow(option) << QString::fromLatin1(option);
}

void tst_Simulator::helpNamesOption() {
    QFETCH(QString, option);
    QProcess process;
    process.start(SimulatorProcess::program(), {"--help"});
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitCode(), 0);
    const QString help = QString::fromUtf8(process.readAllStandardOutput());
    // In its column with the description beside it, or, too long for the column, on a line of its
    // own with the description below: the two layouts help2man reads as an option.
    const bool beside =
        option.size() < 24 && help.contains(QStringLiteral("\n  %1 ").arg(option.leftJustified(24)));
    // The 27 spaces are the column of the descriptions: two of indent, 24 for the option, one
    // between. "--device-version MAJ.MIN" has exactly 24 characters and so already belongs to this
    // layout.
    const bool above =
        option.size() >= 24 && help.contains(QStringLiteral("\n  %1\n%2").arg(option, QString(27, ' ')));
    QVERIFY2(beside || above, qPrintable(help));
}

// Runs the slots with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(tst_Simulator)
#include "tst_simulator.moc"
