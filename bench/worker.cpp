/*
 * Runs one benchmark case against a simulated programmer, checks the result and prints the figures
 * on standard output. The chip and its content are prepared first; then the operation is timed,
 * either through DeviceSession or through a bare loop that talks to the pseudo-terminal directly
 * and serves as the yardstick. For an abort case a second thread raises the session's wake-up
 * while the operation runs. Once the device has been stopped, its requests, memory dump and frame
 * log are read to judge the outcome and to work out where the time went.
 */
#include "bench_cases.h"
#include "cli/headless_panel.h"
#include "image/memory_image.h"
#include "session/device_session.h"
#include "simulator/simulator_process.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// User and system time added, for all threads of this process; RUSAGE_SELF leaves child processes
// out. The count runs from process start, so the caller takes the difference of two readings.
double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A high-water mark for the whole life of the process: it covers the preparation too and does not
// fall when memory is released. Linux gives ru_maxrss in KiB.
double peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss);
}

// Chip content that no step of the operation could produce by accident.
QByteArray chipContent(int size) {
    // The fixed seed gives the same bytes in every run, so runs can be compared with each other.
    std::mt19937 random(24);
    QByteArray bytes(size, '\0');
    for (char &byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

// A short write counts as failure. The QFile closes on return, so the path can be opened again at
// once by whoever reads it next.
bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened gives an empty array, which then fails the comparison with the
// expected content.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the frame log says about the exchanges: how many bytes crossed each way, and where the
// time beyond the line time went. The device stamps a request when its last byte has arrived and
// a reply when it starts sending it, so
//   late:       how long after its line-time deadline the device sent a reply;
//   turnaround: from a reply leaving the device to the next request having arrived there, which
//               is the program's share plus the pseudo-terminal both ways.
void addFrameFigures(const QList<SimulatorProcess::LogFrame> &frames, bool paced, Figures &figures) {
    double exchanges = 0, bytesOut = 0, bytesIn = 0;
    double lateSum = 0, lateMax = 0, lateCount = 0;
    double turnSum = 0, turnCount = 0;
    // Both point into `frames`, which must stay unchanged during the loop. At most one of them is
    // set after each frame: the one still waiting for its counterpart.
    const SimulatorProcess::LogFrame *request = nullptr;
    const SimulatorProcess::LogFrame *reply = nullptr;
    for (const SimulatorProcess::LogFrame &frame : frames) {
        if (frame.fromPc) {
            ++exchanges;
            bytesOut += frame.bytes.size();
            // The first request has no reply before it and gives no turnaround. A reply stamped
            // 1.000 s and a request stamped 1.002 s add 2000 us.
            if (reply) {
                turnSum += frame.seconds - reply->seconds;
                ++turnCount;
            }
            request = &frame;
            reply = nullptr;
            continue;
        }
        bytesIn += frame.bytes.size();
        if (request && paced) {
            // The deadline allows line time for the request and its reply together, counted from
            // the request's stamp. A block read is 8 bytes out: start byte, 5 of payload, 2 of
            // checksum.
            const double due = request->seconds + lineSeconds(request->bytes.size() + frame.bytes.size());
            const double late = frame.seconds - due;
            lateSum += late;
            // Starts from 0, so if every reply was early the maximum stays 0 while the mean can be
            // negative.
            lateMax = std::max(lateMax, late);
            ++lateCount;
        }
        // A second reply in a row adds to bytes_in but has no request to be late for.
        request = nullptr;
        reply = &frame;
    }
    figures[QStringLiteral("exchanges")] = exchanges;
    figures[QStringLiteral("bytes_out")] = bytesOut;
    figures[QStringLiteral("bytes_in")] = bytesIn;
    figures[QStringLiteral("line_s")] = lineSeconds(bytesOut + bytesIn);
    // Without samples the key is left out, which also avoids dividing by zero; an unpaced case has
    // no deadlines and so no lateness.
    if (lateCount > 0) {
        figures[QStringLiteral("late_us")] = 1e6 * lateSum / lateCount;
        figures[QStringLiteral("late_max_us")] = 1e6 * lateMax;
    }
    if (turnCount > 0)
        figures[QStringLiteral("turn_us")] = 1e6 * turnSum / turnCount;
}

// The frames of an operation, sent from a plain loop on the pseudo-terminal, each request
// waiting for its whole reply in poll(): the least any program can do over the same line.
class BareLoop {
public:
    explicit BareLoop(const QString &portPath)
        : fd_(::open(QFile::encodeName(portPath).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
        termios tio{};
        // Raw mode keeps the terminal layer from translating, echoing or interpreting bytes of the
        // binary frames, such as 0x0D or 0x03.
        if (fd_ >= 0 && tcgetattr(fd_, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(fd_, TCSANOW, &tio);
        }
    }
    ~BareLoop() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    BareLoop(const BareLoop &) = delete;
    BareLoop &operator=(const BareLoop &) = delete;

    bool open() const { return fd_ >= 0; }

    // Sends start byte, payload and checksum; whether a whole valid reply of `replyLength` came.
    bool exchange(const std::uint8_t *payload, int payloadLength, int replyLength) {
        // The payload may be at most 61 bytes: frame_ holds 64, and the start byte and the
        // checksum take 3.
        int n = 0;
        frame_[n++] = FrameStart;
        for (int i = 0; i < payloadLength; ++i)
            frame_[n++] = payload[i];
        // The checksum covers the start byte and the payload and goes out low byte first: the
        // deselect frame checked in runWorker ends in 0D B1, a CRC of 0xB10D.
        const std::uint16_t crc = Crc16(frame_, static_cast<std::size_t>(n));
        frame_[n++] = static_cast<std::uint8_t>(crc & 0xFF);
        frame_[n++] = static_cast<std::uint8_t>(crc >> 8);
        if (::write(fd_, frame_, static_cast<std::size_t>(n)) != n)
            return false;
        // `replyLength` leaves out the two checksum bytes, so they are added here.
        const int needed = replyLength + 2;
        int got = 0;
        while (got < needed) {
            // The second allowed is for each wait, not for the whole reply: every piece that
            // arrives starts it anew.
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 1000) <= 0)
                return false;
            // Reads as much as there is room for, so `got` can pass `needed`; ReplyValid is given
            // the true count as well as the expected length.
            const ssize_t more = ::read(fd_, reply + got, sizeof reply - static_cast<std::size_t>(got));
            if (more <= 0)
                return false;
            got += static_cast<int>(more);
        }
        return ReplyValid(reply, static_cast<std::uint32_t>(got), replyLength);
    }
    bool exchange(std::initializer_list<std::uint8_t> payload, int replyLength) {
        return exchange(payload.begin(), static_cast<int>(payload.size()), replyLength);
    }

    // Holds the last reply for the caller to pick fields from; the next exchange overwrites it.
    std::uint8_t reply[64];

private:
    int fd_;
    std::uint8_t frame_[64];
};

// A Read: select, every block, deselect. Returns whether every reply came.
bool bareRead(const QString &portPath, const ChipSelection &chip, QByteArray &chipBytes) {
    BareLoop loop(portPath);
    bool ok = loop.open() && loop.exchange({CmdSelectChip, chip.familyCode(), chip.AddressMode}, AckReply);
    // A failed exchange ends the loop through `ok`. The address travels as two bytes, high first
    // (0x1234 as 12 34), enough for the largest chip of 65536 bytes.
    for (std::uint32_t address = 0; ok && address < chip.Capacity; address += BlockDataSize) {
        ok = loop.exchange({chip.ReadCommand, BlockMarker, static_cast<std::uint8_t>(address >> 8),
                            static_cast<std::uint8_t>(address & 0xFF), BlockDataSize},
                           BlockDataReply);
        chipBytes.append(reinterpret_cast<const char *>(loop.reply + BlockDataOffset), BlockDataSize);
    }
    return ok && loop.exchange({CmdSelectChip, 0, 0}, StatusReply);
}

// A Write of the whole chip a page at a time: select, every page, deselect. Returns whether
// every reply came and every page was written.
bool bareWrite(const QString &portPath, const ChipSelection &chip, const QByteArray &content) {
    BareLoop loop(portPath);
    bool ok = loop.open() && loop.exchange({CmdSelectChip, chip.familyCode(), chip.AddressMode}, AckReply);
    // One request for each page: a 24:64 takes 8192 / 32 = 256 of them. `content` must hold at
    // least Capacity bytes.
    for (std::uint32_t address = 0; ok && address < chip.Capacity; address += chip.PageSize) {
        std::uint8_t payload[5 + 255];
        payload[0] = chip.WriteCommand;
        payload[1] = BlockMarker;
        payload[2] = static_cast<std::uint8_t>(address >> 8);
        payload[3] = static_cast<std::uint8_t>(address & 0xFF);
        payload[4] = chip.PageSize;
        std::memcpy(payload + 5, content.constData() + address, chip.PageSize);
        // A valid reply is not enough: a status other than 0 means the page was not written and
        // ends the loop.
        ok = loop.exchange(payload, 5 + chip.PageSize, StatusReply) && loop.reply[StatusOffset] == 0;
    }
    return ok && loop.exchange({CmdSelectChip, 0, 0}, StatusReply);
}

} // namespace

int runWorker(const BenchCase &benchCase) {
    ChipSelection chip;
    chip.select({benchCase.family, benchCase.size});
    const QByteArray content = chipContent(static_cast<int>(chip.Capacity));

    QStringList options{QStringLiteral("--chip"), QLatin1String(benchCase.simChip)};
    if (benchCase.paced)
        options << QStringLiteral("--baud") << QString::number(static_cast<int>(LineBaud));
    if (benchCase.adapterLatencyMs > 0)
        options << QStringLiteral("--adapter-latency") << QString::number(benchCase.adapterLatencyMs);
    // The faults come as simulator options in one string, parted by single spaces.
    if (benchCase.lineFaults)
        options << QString::fromLatin1(benchCase.lineFaults).split(QLatin1Char(' '));
    SimulatorProcess device(options);
    const bool writes =
        benchCase.operation == Operation::Write || benchCase.operation == Operation::BareWrite;
    // For a write the memory is left as the simulator sets it up, and the dump compared at the end
    // shows whether the content arrived.
    if (!writes)
        device.setMemory(content);
    if (!device.start()) {
        std::fprintf(stderr, "ormis24-bench: %s\n", qPrintable(device.errorString()));
        return 1;
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chip.bin"));
    // A Read replaces a file that holds something else, after the question the panel answers Yes.
    QByteArray fileContent = content;
    // Same length but different bytes, so a Read that leaves the file alone cannot pass for a good
    // one.
    if (benchCase.operation == Operation::Read)
        fileContent.fill('\0');
    MemoryImage image;
    if (!writeFile(path, fileContent) ||
        ChooseDataFile(image, path, FileFormat::PlainBinary).kind != ChoiceKind::Loaded) {
        std::fprintf(stderr, "ormis24-bench: cannot prepare %s\n", qPrintable(path));
        return 1;
    }

    HeadlessPanel panel;
    // The session keeps using the panel, so the panel is declared first and outlives it.
    DeviceSession session(panel);
    session.Port().SetComNumber(1);
    session.Port().SetBaud(static_cast<qint32>(LineBaud));

    using Clock = std::chrono::steady_clock;
    // The clocks start here, after the simulator, the files and the image are ready, so none of
    // that is counted.
    const double processorBefore = processorSeconds();
    const Clock::time_point start = Clock::now();
    // Written by the stopper thread and read by this one. It holds the bare tick count, from which
    // the time point is rebuilt later.
    std::atomic<Clock::rep> raisedAt{0};
    std::thread stopper;
    if (benchCase.abortAfterMs > 0)
        stopper = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(benchCase.abortAfterMs));
            // Noted just before the wake-up is raised, so the abort time includes the raising
            // itself.
            raisedAt = Clock::now().time_since_epoch().count();
            session.Wake().Raise();
        });
    // A bare case that fails keeps this value, since only success sets another.
    OperationOutcome outcome = OperationOutcome::NoConnection;
    switch (benchCase.operation) {
    case Operation::Write:
        outcome = session.Run(WriteRequest(chip, image)).outcome;
        break;
    case Operation::Read:
        outcome = session.Run(ReadRequest(chip, path, ExistingFile::Replace)).outcome;
        break;
    case Operation::Compare:
        outcome = session.Run(CompareRequest(chip, image)).outcome;
        break;
    case Operation::BareRead: {
        QByteArray chipBytes;
        if (bareRead(device.slavePath(), chip, chipBytes) && chipBytes == content)
            outcome = OperationOutcome::Done;
        break;
    }
    case Operation::BareWrite:
        if (bareWrite(device.slavePath(), chip, content))
            outcome = OperationOutcome::Done;
        break;
    }
    // Taken before the join: an operation that ends early would otherwise be charged for the rest
    // of the stopper's sleep.
    const Clock::time_point end = Clock::now();
    const double wall = std::chrono::duration<double>(end - start).count();
    const double processor = processorSeconds() - processorBefore;
    // After the join raisedAt is certainly set, and the stopper no longer uses `session`.
    if (stopper.joinable())
        stopper.join();

    device.stop();
    bool ok = outcome == OperationOutcome::Done;
    if (benchCase.operation == Operation::Read)
        ok = ok && readFile(path) == content;
    double abortMs = std::nan("");
    if (benchCase.abortAfterMs > 0) {
        const QList<QByteArray> requests = device.requests();
        // Stopped: the file as it was, and the chip deselected last.
        ok = outcome == OperationOutcome::Interrupted && readFile(path) == fileContent &&
             !requests.isEmpty() && requests.last() == QByteArray::fromHex("3C1000000DB1");
        // From the raising to the return of the operation. If the operation ended first this is
        // negative, but then the outcome is not Interrupted and the case fails.
        abortMs = std::chrono::duration<double, std::milli>(end.time_since_epoch() -
                                                            Clock::duration(raisedAt.load()))
                      .count();
    }
    // Here success is the failure to connect: the file must be untouched and the deselect must
    // still have been the last request sent.
    if (benchCase.answersNothing) {
        const QList<QByteArray> requests = device.requests();
        ok = outcome == OperationOutcome::NoConnection && readFile(path) == fileContent &&
             !requests.isEmpty() && requests.last() == QByteArray::fromHex("3C1000000DB1");
    }
    if (writes)
        ok = ok && device.chipDump() == content;
    if (!ok)
        std::fprintf(stderr, "ormis24-bench: %s did not complete: %s\n", benchCase.key,
                     std::string(OutcomeName(outcome)).c_str());

    Figures figures;
    figures[QStringLiteral("ok")] = ok ? 1 : 0;
    figures[QStringLiteral("wall_s")] = wall;
    figures[QStringLiteral("cpu_s")] = processor;
    figures[QStringLiteral("rss_kib")] = peakResidentKiB();
    figures[QStringLiteral("progress_moves")] = panel.moves();
    if (benchCase.abortAfterMs > 0)
        figures[QStringLiteral("abort_ms")] = abortMs;
    addFrameFigures(device.frames(), benchCase.paced, figures);
    // Standard output carries the figures alone; the messages above go to stderr. The figures are
    // printed for a failed case too, with `ok` at 0.
    std::printf("%s\n", qPrintable(formatFigures(figures)));
    std::fflush(stdout);
    return ok ? 0 : 1;
}
