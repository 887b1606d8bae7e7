// Arbitrary byte streams, in arbitrary chunks, through the link's receive path: its exchanges with
// the protocol's own wait and the check of the reply, the probe for a status reply in place of block
// data, the sorting out of replies still owed, and whole block exchanges as the operations make them
// (Programmer::ReadBlock and WriteBlock with their four attempts and the barriers behind them). No
// serial port is involved: an in-memory port hands out the chunks, and when they run out it reports
// itself closed, so that a wait fails at once instead of sleeping to its deadline.
//
// The input is a script. Each byte is an operation; a chunk operation takes the bytes after it as the
// chunk's content. Chunks queue up in the port in script order and arrive while a wait runs, or when
// the script says so between waits. The harness keeps its own model of what the link holds (what came
// and was not yet accounted for) and judges every listening against it.

#include "fuzz_check.h"
#include "link/programmer.h"
#include "link/programmer_link.h"

#include <QByteArray>
#include <QMetaObject>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

// CRC-16/MODBUS a bit at a time, straight from the polynomial: the harness judges replies with a CRC
// that shares no code with the link's table.
class ReferenceCrc {
public:
    std::uint16_t operator()(const std::uint8_t *bytes, std::size_t count) const {
        std::uint16_t crc = 0xFFFF;
        for (std::size_t i = 0; i < count; ++i) {
            crc ^= bytes[i];
            for (int bit = 0; bit < 8; ++bit)
                crc = static_cast<std::uint16_t>((crc >> 1) ^ ((crc & 1) ? 0xA001 : 0));
        }
        return crc;
    }
};

const ReferenceCrc &Crc() {
    static const ReferenceCrc crc = [] {
        ReferenceCrc made;
        // The catalogued check value of CRC-16/MODBUS: a harness with a wrong CRC would judge nothing.
        const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
        FUZZ_CHECK(made(check, sizeof check) == 0x4B37, "the harness CRC misses its check value");
        return made;
    }();
    return crc;
}

// Whether bytes[0, n + 2) are a frame of length n: the start byte and a right checksum, low byte first.
bool FrameRight(const std::uint8_t *bytes, std::size_t available, int n) {
    const auto length = static_cast<std::size_t>(n);
    if (available < length + 2 || bytes[0] != FrameStart)
        return false;
    const std::uint16_t crc = Crc()(bytes, length);
    return bytes[length] == (crc & 0xFF) && bytes[length + 1] == (crc >> 8);
}

// Where the first frame of length n lies in bytes[1, available), or -1.
qsizetype FirstFrameBehind(const std::uint8_t *bytes, std::size_t available, int n) {
    for (std::size_t at = 1; at + static_cast<std::size_t>(n) + 2 <= available; ++at)
        if (FrameRight(bytes + at, available - at, n))
            return static_cast<qsizetype>(at);
    return -1;
}

// Whether a frame of length n lies somewhere in bytes[0, available) past its first byte.
bool FrameRightBehind(const std::uint8_t *bytes, std::size_t available, int n) {
    return FirstFrameBehind(bytes, available, n) > 0;
}

// One element of the port's queue: bytes that arrive together, or a moment the device stays silent.
struct Arrival {
    QByteArray bytes;
    bool silence = false;
};

// A request frame as the link handed it to the port, and what came after it.
struct SentRequest {
    QByteArray frame;
    int dropsBefore = 0;     // times the link dropped the input before it was sent
    bool inputEmpty = false; // nothing waited in the port
    QByteArray after;        // the bytes the link took after it, until the next request
    // How many of them it had taken when a silence first ended a wait after it (-1: none did): a
    // try's own wait ends there, and what the link takes later it takes listening for owed replies.
    qsizetype beforeSilence = -1;
    // Where each read the link made of them ended, in `after`.
    std::vector<qsizetype> readEnds;
    // How many of the bytes that came in the read which completed bytes[0, end) lie behind `end`.
    qsizetype BehindInRead(qsizetype end) const {
        for (const qsizetype read : readEnds)
            if (read >= end)
                return read - end;
        return 0;
    }
};

class ScriptedPort final : public ComPort {
public:
    explicit ScriptedPort(std::deque<Arrival> arrivals) : arrivals_(std::move(arrivals)) {}

    bool Open() const override { return !arrivals_.empty() || !input_.isEmpty(); }
    bool SetOpen(bool open, PortFailure *) override { return open == Open(); }

    void PutBlock(const std::uint8_t *data, std::uint16_t count, const WakeUp &) override {
        const QByteArray frame(reinterpret_cast<const char *>(data), count);
        FUZZ_CHECK(count >= 4 && count <= ProgrammerLink::BufferSize &&
                       FrameRight(data, count, static_cast<int>(count) - 2),
                   "a request that is no whole frame");
        reported_ = false;
        sent_.push_back({frame, drops_, input_.isEmpty(), {}, -1, {}});
    }

    std::uint16_t GetBlock(std::uint8_t *data, std::uint16_t count) override {
        reported_ = false;
        FUZZ_CHECK(count <= input_.size(), "more bytes asked for than wait in the port");
        const auto got = static_cast<std::uint16_t>(std::min<qsizetype>(count, input_.size()));
        std::copy_n(input_.constData(), got, data);
        const QByteArray taken = input_.left(got);
        taken_.append(taken);
        reads_.push_back(got);
        if (!sent_.empty()) {
            sent_.back().after.append(taken);
            sent_.back().readEnds.push_back(sent_.back().after.size());
        }
        input_.remove(0, got);
        return got;
    }

    void FlushInBuffer() override {
        // A flush straight after a wait reported bytes is the link's overflow, inside the receive
        // step; any other is the link's choice, before a repeat or around the replies still owed.
        if (!reported_)
            ++drops_;
        reported_ = false;
        flushedWaiting_ += input_.size();
        input_.clear();
    }

    // While a wait sleeps, the rest of the stream keeps coming, one chunk per wait; a silence ends
    // the wait as its deadline would (the clock jumps there), and the end of the stream is a lost
    // port.
    int WaitForInput(Clock::time_point deadline, const WakeUp &) override {
        if (input_.isEmpty() && !arrivals_.empty()) {
            if (arrivals_.front().silence) {
                arrivals_.pop_front();
                now_ = std::max(now_, deadline);
                if (!sent_.empty() && sent_.back().beforeSilence < 0)
                    sent_.back().beforeSilence = sent_.back().after.size();
            } else {
                TakeNextArrival();
            }
        }
        reported_ = !input_.isEmpty();
        return static_cast<int>(input_.size());
    }

    Clock::time_point Now() const override { return now_; }

    // Bytes that arrive while no wait runs: they wait in the port for the next one.
    void ArriveNow() {
        if (arrivals_.empty())
            return;
        if (arrivals_.front().silence) {
            arrivals_.pop_front();
            return;
        }
        TakeNextArrival();
    }

    // What the link took out of the port since the last call, in order, and in what reads.
    QByteArray TakeTaken() {
        reads_.clear();
        return std::exchange(taken_, {});
    }
    const std::vector<qsizetype> &Reads() const { return reads_; }
    // Bytes that waited in the port when it was flushed, since the last call.
    qsizetype TakeFlushedWaiting() { return std::exchange(flushedWaiting_, 0); }
    qsizetype Waiting() const { return input_.size(); }
    // The requests sent since the last call.
    std::vector<SentRequest> TakeSent() { return std::exchange(sent_, {}); }
    int Drops() const { return drops_; }

private:
    void TakeNextArrival() {
        input_.append(arrivals_.front().bytes);
        arrivals_.pop_front();
    }

    std::deque<Arrival> arrivals_;
    QByteArray input_;
    QByteArray taken_;
    std::vector<qsizetype> reads_;
    qsizetype flushedWaiting_ = 0;
    bool reported_ = false; // the last wait reported bytes, and nothing has been done about them yet
    Clock::time_point now_{};
    int drops_ = 0;
    std::vector<SentRequest> sent_;
};

constexpr std::array<int, 4> ReplyLengths = {AckReply, StatusReply, IdentityReply, BlockDataReply};
// A block is asked for four times at most; the harness holds its own figure, not the program's.
constexpr int MostAttempts = 4;
// What a write request carries, from one byte to more than any page.
constexpr std::array<std::uint8_t, 8> WriteCounts = {1, 2, 8, 16, 32, 64, 128, 255};

enum class Op { Chunk, Exchange, KeepLeft, Discard, Arrive, Silence, ReadBlock, WriteBlock, SortOwed };

struct Step {
    Op op;
    int replyLength = 0;
    bool probeOnFailure = false;
    int argument = 0; // a block exchange's variant; the number of answers sorted out
};

struct Script {
    std::deque<Arrival> arrivals;
    std::vector<Step> steps;
};

// Operation byte: low three bits choose the operation, the rest is its argument.
//   0, 1, 2  a chunk of (byte >> 3) + 1 bytes, taken from the script
//   3, 4     an exchange awaiting reply length (byte >> 3) & 3; bit 5: a status reply in its place
//            answers too
//   5        bit 3 clear: the next listening keeps what the last one left
//            bit 3 set: a block exchange through Programmer, a write with bit 4, else a read; the
//            variant (address, command, bytes written) is byte >> 5
//   6        bit 3 clear: DiscardInput
//            bit 3 set: a listening that sorts out owed replies of length (byte >> 4) & 3, until
//            (byte >> 6) + 1 answers of the next length in the table
//   7        the next chunk arrives now; with bit 3 set, a silence joins the queue instead
Script Parse(const std::uint8_t *data, std::size_t size) {
    Script script;
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t op = data[at++];
        switch (op & 7) {
        case 0:
        case 1:
        case 2: {
            const std::size_t length = std::min<std::size_t>((op >> 3) + 1, size - at);
            script.arrivals.push_back(
                {QByteArray(reinterpret_cast<const char *>(data + at), static_cast<qsizetype>(length)),
                 false});
            at += length;
            break;
        }
        case 3:
        case 4:
            script.steps.push_back({Op::Exchange, ReplyLengths[(op >> 3) & 3], (op & 0x20) != 0});
            break;
        case 5:
            if (op & 8)
                script.steps.push_back({(op & 0x10) ? Op::WriteBlock : Op::ReadBlock, 0, false, op >> 5});
            else
                script.steps.push_back({Op::KeepLeft});
            break;
        case 6:
            if (op & 8)
                script.steps.push_back({Op::SortOwed, ReplyLengths[(op >> 4) & 3], false, (op >> 6) + 1});
            else
                script.steps.push_back({Op::Discard});
            break;
        case 7:
            if (op & 8)
                script.arrivals.push_back({QByteArray(), true});
            else
                script.steps.push_back({Op::Arrive});
            break;
        }
    }
    return script;
}

QByteArray BytesOf(std::initializer_list<std::uint8_t> bytes) {
    QByteArray made;
    for (std::uint8_t byte : bytes)
        made.append(static_cast<char>(byte));
    return made;
}

// A request frame as it must go out: start byte, payload, CRC low byte first.
QByteArray RequestFrame(QByteArray payload) {
    payload.prepend(static_cast<char>(FrameStart));
    const std::uint16_t crc = Crc()(reinterpret_cast<const std::uint8_t *>(payload.constData()),
                                    static_cast<std::size_t>(payload.size()));
    payload.append(static_cast<char>(crc & 0xFF));
    payload.append(static_cast<char>(crc >> 8));
    return payload;
}

// The caller's block with a fence on either side: ASan sees a store that leaves the allocation, the
// fences one that lands beside the block in the same allocation.
struct FencedBlock {
    static constexpr std::uint8_t Fence = 0xA5;
    static constexpr std::uint8_t Untouched = 0x5A;
    FencedBlock() {
        before.fill(Fence);
        block.fill(Untouched);
        after.fill(Fence);
    }
    bool FencesIntact() const {
        auto intact = [](const auto &fence) {
            return std::all_of(fence.begin(), fence.end(), [](std::uint8_t b) { return b == Fence; });
        };
        return intact(before) && intact(after);
    }
    bool BlockUntouched() const {
        return std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == Untouched; });
    }

    std::array<std::uint8_t, 16> before;
    std::array<std::uint8_t, BlockDataSize> block;
    std::array<std::uint8_t, 16> after;
};

// One block exchange through Programmer, judged attempt by attempt. Each attempt is answered by the
// bytes that arrived after its request: the first attempt whose bytes begin with a right reply of the
// awaited length is answered by it; a read whose bytes begin with a right status reply instead is
// answered "no chip"; four attempts without either bring no reply. Nothing else may decide the
// outcome.
void RunBlockExchange(ScriptedPort &port, ProgrammerLink &link, const Step &step) {
    // A programmer of its own: nothing is owed from exchanges before it.
    Programmer programmer(link);
    const bool write = step.op == Op::WriteBlock;
    const auto address = static_cast<std::uint16_t>(step.argument * 0x2491 + 0x1F);
    const std::uint8_t command =
        static_cast<std::uint8_t>(0x20 + 0x10 * (step.argument & 3) + (write ? 1 : 0));
    const int n = write ? StatusReply : BlockDataReply;
    const auto frameLength = static_cast<qsizetype>(n + 2);
    const std::uint8_t readCommand = static_cast<std::uint8_t>(command & ~1);
    const ChipCommands chip{static_cast<std::uint8_t>((step.argument & 3) + 1),
                            static_cast<std::uint8_t>(step.argument), readCommand,
                            static_cast<std::uint8_t>(readCommand + 1)};

    QByteArray payload;
    payload.append(static_cast<char>(command));
    payload.append(static_cast<char>(BlockMarker));
    payload.append(static_cast<char>(address >> 8));
    payload.append(static_cast<char>(address & 0xFF));
    // Exactly as many bytes as the request carries, on the heap: ASan sees a read past them.
    std::vector<std::uint8_t> data;
    auto block = std::make_unique<FencedBlock>();
    BlockReply reply;
    port.TakeSent();
    const int dropsBefore = port.Drops();
    if (write) {
        const std::uint8_t count = WriteCounts[static_cast<std::size_t>(step.argument)];
        data.resize(count);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(i * 37 + step.argument);
        payload.append(static_cast<char>(count));
        payload.append(QByteArray(reinterpret_cast<const char *>(data.data()), count));
        reply = programmer.WriteBlock(chip, address, data.data(), count);
    } else {
        payload.append(static_cast<char>(BlockDataSize));
        reply = programmer.ReadBlock(chip, address, block->block.data());
    }
    const std::vector<SentRequest> sent = port.TakeSent();

    FUZZ_CHECK(block->FencesIntact(), "a block read stored outside the caller's block");
    const QByteArray expected = RequestFrame(payload);
    // Behind an answer while replies are still owed, the exchange may send barriers: the deselect,
    // the select of its chip, and for a write the read of the block that holds the page.
    const auto base = static_cast<std::uint16_t>(address & ~(BlockDataSize - 1));
    const QByteArray barriers[] = {
        RequestFrame(QByteArray::fromHex("100000")),
        RequestFrame(BytesOf({CmdSelectChip, chip.familyCode, chip.addressMode})),
        RequestFrame(BytesOf({readCommand, BlockMarker, static_cast<std::uint8_t>(base >> 8),
                              static_cast<std::uint8_t>(base & 0xFF), BlockDataSize})),
    };
    int blockRequests = 0;
    bool barrierSent = false;
    for (std::size_t k = 0; k < sent.size(); ++k) {
        const bool isBlock = sent[k].frame == expected;
        barrierSent = barrierSent || !isBlock;
        FUZZ_CHECK(k > 0 || isBlock, "a block exchange that did not start with its request");
        FUZZ_CHECK(isBlock || sent[k].frame == barriers[0] || sent[k].frame == barriers[1] ||
                       (write && sent[k].frame == barriers[2]),
                   "a request other than the block's or a barrier");
        if (!isBlock)
            continue;
        ++blockRequests;
        // The first request takes what the port holds as it stands; a repeat starts from nothing,
        // unless a barrier left replies owed ahead of it, which the repeat's listening sorts out.
        if (k > 0 && sent[k - 1].frame == expected && !barrierSent) {
            FUZZ_CHECK(sent[k].dropsBefore - sent[k - 1].dropsBefore == 1,
                       "the input dropped other than once before a repeat");
            FUZZ_CHECK(sent[k].inputEmpty,
                       "a repeated request sent with bytes of earlier replies still about");
        }
    }
    FUZZ_CHECK(!sent.empty() && sent[0].dropsBefore == dropsBefore,
               "the input dropped before the first request");
    FUZZ_CHECK(blockRequests >= 1 && blockRequests <= MostAttempts,
               "a block asked for other than one to four times");
    FUZZ_CHECK(blockRequests == reply.attempts, "attempts counted other than the requests sent");

    // The outcome the bytes call for, up to the first answer: until then only the block's request
    // goes out. An answer with bytes behind it while nothing is owed is suspect: it stands only
    // once a later one agrees with it, or comes clean.
    BlockReply::Kind kind = BlockReply::Kind::NoReply;
    QByteArray answeredBy;
    QByteArray suspect;
    int attempts = MostAttempts;
    int owed = 0;
    for (std::size_t k = 0; k < sent.size(); ++k) {
        // Each try waits the protocol's own way, until its reply's length has come or a silence ends
        // the wait; what came after that it did not hear.
        const QByteArray run =
            sent[k].beforeSilence < 0 ? sent[k].after : sent[k].after.left(sent[k].beforeSilence);
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(run.constData());
        const auto available = static_cast<std::size_t>(run.size());
        // A wait that ends on the reply's length of bytes with no start byte at their front goes on
        // to seek the reply behind them, up to the silence.
        const qsizetype behind =
            run.size() >= frameLength && bytes[0] != FrameStart ? FirstFrameBehind(bytes, available, n) : -1;
        if (run.size() >= frameLength && (FrameRight(bytes, available, n) || behind > 0)) {
            const qsizetype at = behind > 0 ? behind : 0;
            const QByteArray frame = run.mid(at, frameLength);
            // Bytes that came with the answer are suspect when nothing is owed, or when they begin
            // with no start byte.
            const qsizetype end = at + frameLength;
            const bool suspectBytes =
                sent[k].BehindInRead(end) > 0 &&
                (owed == 0 || static_cast<std::uint8_t>(sent[k].after[end]) != FrameStart);
            if (suspectBytes && frame != suspect) {
                FUZZ_CHECK(sent[k].frame == expected, "a barrier sent before any answer");
                suspect = frame;
                continue;
            }
            kind = BlockReply::Kind::Answered;
            answeredBy = run.mid(at);
        } else if (!write && FrameRight(bytes, available, StatusReply)) {
            kind = BlockReply::Kind::StatusInstead;
            answeredBy = run;
        } else {
            FUZZ_CHECK(sent[k].frame == expected, "a barrier sent before any answer");
            // Bytes that end the wait without a right reply behind their first ones may be noise the
            // reply still follows: owed as much as a wait that ran out of time.
            if (run.size() < frameLength ||
                !FrameRightBehind(bytes, std::min<std::size_t>(available, 512), n))
                ++owed;
            continue;
        }
        attempts = static_cast<int>(k) + 1;
        break;
    }

    if (kind == BlockReply::Kind::Answered && owed > 0) {
        // Replies are still owed: they are awaited, and where they do not all come a barrier proves
        // where the stream stands. The block stays answered, is written again, or is given up.
        FUZZ_CHECK(reply.kind == BlockReply::Kind::Answered || reply.kind == BlockReply::Kind::NoReply,
                   "a block exchange with replies owed ended otherwise than answered or given up");
        FUZZ_CHECK(reply.attempts >= attempts, "a block exchange answered before its first answer");
        if (reply.kind != BlockReply::Kind::Answered)
            return;
        if (!write) {
            FUZZ_CHECK(reply.attempts == attempts, "a block read asked again after it was answered");
            FUZZ_CHECK(
                std::equal(block->block.begin(), block->block.end(),
                           reinterpret_cast<const std::uint8_t *>(answeredBy.constData()) + BlockDataOffset),
                "block data taken from elsewhere than its reply");
            return;
        }
        // A write's status is the answer's, one owed for the page that refuses it, or a later answer's.
        // A reply may come partly before a request and partly after it: the stream is one.
        QByteArray stream;
        for (const SentRequest &request : sent)
            stream += request.after;
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(stream.constData());
        bool fromAReply = false;
        for (qsizetype at = 0; at + StatusReply + 2 <= stream.size() && !fromAReply; ++at)
            fromAReply = FrameRight(bytes + at, static_cast<std::size_t>(stream.size() - at), StatusReply) &&
                         bytes[at + StatusOffset] == reply.status;
        FUZZ_CHECK(fromAReply, "a write's status that no reply carried");
        return;
    }

    // A port that is gone ends the tries at once.
    if (kind == BlockReply::Kind::NoReply && !port.Open())
        attempts = blockRequests;
    FUZZ_CHECK(reply.kind == kind, "a block exchange ended otherwise than its replies call for");
    FUZZ_CHECK(reply.attempts == attempts, "a block exchange answered at another attempt");
    FUZZ_CHECK(static_cast<int>(sent.size()) == blockRequests, "a barrier sent with nothing owed");
    switch (kind) {
    case BlockReply::Kind::Answered:
        if (write) {
            FUZZ_CHECK(reply.status == static_cast<std::uint8_t>(answeredBy[StatusOffset]),
                       "a write's status taken from elsewhere than its reply");
        } else {
            FUZZ_CHECK(
                std::equal(block->block.begin(), block->block.end(),
                           reinterpret_cast<const std::uint8_t *>(answeredBy.constData()) + BlockDataOffset),
                "block data taken from elsewhere than its reply");
        }
        break;
    case BlockReply::Kind::StatusInstead:
        FUZZ_CHECK(reply.status == static_cast<std::uint8_t>(answeredBy[StatusOffset]),
                   "a status taken from elsewhere than the reply");
        break;
    case BlockReply::Kind::NoReply:
        break;
    }
    FUZZ_CHECK(kind == BlockReply::Kind::Answered || block->BlockUntouched(),
               "the caller's block written without an accepted reply");
    // With nothing owed, an answer leaves the input as it is: what follows is the next request's.
    if (kind == BlockReply::Kind::Answered || owed == 0)
        FUZZ_CHECK(port.Drops() == sent.back().dropsBefore,
                   "the input dropped behind an answer with nothing owed");
}

// A request whose reply has length n.
Request RequestAnswering(int n) {
    switch (n) {
    case AckReply:
        return Request::Release();
    case StatusReply:
        return Request::ProtectStatus();
    case IdentityReply:
        return Request::Identify();
    default:
        return Request::ReadBlock(0x20, 0);
    }
}

QByteArray FrameBytes(const ReplyFrame &frame) {
    return QByteArray(reinterpret_cast<const char *>(frame.bytes.data()), frame.length + 2);
}

// The harness's model of the link's receive state: the bytes it holds, taken out of the port and not
// yet accounted for. A listening that keeps them starts from them; any other starts from nothing.
class Model {
public:
    // Everything the link may have taken, out of the harness's sight (a block exchange): unknown, so
    // only a listening that starts from nothing can be judged next.
    void Forget() {
        known_ = false;
        held_.clear();
    }
    void Clear() {
        known_ = true;
        held_.clear();
    }
    bool Known() const { return known_; }
    QByteArray &Held() { return held_; }

private:
    bool known_ = true;
    QByteArray held_;
};

// A plain exchange: the protocol's own wait for reply length n at the front of what comes.
void RunExchange(ProgrammerLink &link, ScriptedPort &port, Model &model, const Step &step, bool keepLeft) {
    const int n = step.replyLength;
    const auto frameLength = static_cast<qsizetype>(n + 2);
    // What the link holds is known unless a block exchange came between: only then can a listening
    // that keeps it be judged.
    const bool keep = keepLeft && model.Known();
    if (!keep)
        model.Clear();
    Listening listening;
    listening.answer = n;
    listening.statusInstead = step.probeOnFailure;
    listening.keepLeft = keep;
    const Request request = RequestAnswering(n);
    port.TakeTaken();
    port.TakeFlushedWaiting();
    const Heard heard = link.Exchange(request, listening);
    const std::vector<SentRequest> sent = port.TakeSent();
    FUZZ_CHECK(sent.size() == 1 &&
                   sent[0].frame ==
                       RequestFrame(QByteArray(reinterpret_cast<const char *>(request.Payload().data()),
                                               static_cast<qsizetype>(request.Payload().size()))),
               "an exchange sent other than its one request");
    // The wait ends as soon as the answer's length is there: every read but the last found less.
    // Where those bytes have no start byte at their front, the answer is sought behind them: reads
    // go on until it is there, or a silence.
    const std::vector<qsizetype> readSizes = port.Reads();
    qsizetype waited = model.Held().size();
    std::size_t reads = 0;
    while (reads < readSizes.size() && waited < frameLength)
        waited += readSizes[reads++];
    const QByteArray taken = port.TakeTaken();
    const qsizetype flushed = port.TakeFlushedWaiting();
    QByteArray &held = model.Held();
    held.append(taken);
    FUZZ_CHECK(heard.received == static_cast<std::uint32_t>(taken.size() + flushed),
               "bytes counted other than came");
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(held.constData());
    const auto count = static_cast<std::size_t>(held.size());
    const bool sought = waited >= frameLength && bytes[0] != FrameStart;
    if (sought) {
        const qsizetype at = FirstFrameBehind(bytes, count, n);
        if (reads < readSizes.size()) {
            // No read after the one that completed the answer.
            const qsizetype beforeLast = held.size() - readSizes.back();
            FUZZ_CHECK(FirstFrameBehind(bytes, static_cast<std::size_t>(beforeLast), n) < 0,
                       "bytes taken after the answer behind a tail was there");
        }
        if (heard.answered()) {
            FUZZ_CHECK(at > 0 && FrameBytes(heard.answer) == held.mid(at, frameLength),
                       "an answer behind a tail that is not the first reply there");
            held.remove(0, at + frameLength);
            FUZZ_CHECK(heard.left == static_cast<std::uint32_t>(held.size()), "what is left miscounted");
            return;
        }
        FUZZ_CHECK(at < 0, "a reply behind a tail missed");
        FUZZ_CHECK(!heard.incomplete && !heard.answerAmongNoise &&
                       heard.ending != Heard::Ending::StatusInstead,
                   "a wait ended on a tail told as something else");
        FUZZ_CHECK(heard.left == 0, "a failed wait left bytes held");
        held.clear();
        return;
    }
    FUZZ_CHECK(reads == readSizes.size(), "bytes taken after the answer's length was there");
    FUZZ_CHECK(held.size() <= static_cast<qsizetype>(ProgrammerLink::BufferSize),
               "more held than RxBuffer takes");
    if (heard.answered()) {
        FUZZ_CHECK(FrameRight(bytes, count, n), "a reply accepted that is not at the front, or wrong");
        FUZZ_CHECK(FrameBytes(heard.answer) == held.left(frameLength),
                   "an answer handed that is not the reply");
        held.remove(0, frameLength);
        FUZZ_CHECK(heard.left == static_cast<std::uint32_t>(held.size()), "what is left miscounted");
        return;
    }
    FUZZ_CHECK(!FrameRight(bytes, count, n), "a whole right reply at the front was refused");
    FUZZ_CHECK(heard.incomplete == (held.size() < frameLength),
               "a short wait told from a spoilt one wrongly");
    FUZZ_CHECK(heard.answerAmongNoise == FrameRightBehind(bytes, count, n),
               "a reply behind noise missed or invented");
    const bool status =
        step.probeOnFailure && held.size() >= StatusReply + 2 && FrameRight(bytes, count, StatusReply);
    FUZZ_CHECK((heard.ending == Heard::Ending::StatusInstead) == status,
               "a status reply in place of the answer missed or invented");
    if (status)
        FUZZ_CHECK(FrameBytes(heard.answer) == held.left(StatusReply + 2),
                   "a status handed that is not the reply");
    FUZZ_CHECK(heard.left == 0, "a failed wait left bytes held");
    held.clear();
}

// A listening that sorts out replies owed of one length until answers of another have come.
void RunSortOwed(ProgrammerLink &link, ScriptedPort &port, Model &model, const Step &step, bool keepLeft) {
    const bool keep = keepLeft && model.Known();
    if (!keep)
        model.Clear();
    const int owedLength = step.replyLength;
    const int closing = ReplyLengths[(static_cast<std::size_t>(
                                          std::find(ReplyLengths.begin(), ReplyLengths.end(), owedLength) -
                                          ReplyLengths.begin()) +
                                      1) %
                                     ReplyLengths.size()];
    Listening listening;
    listening.sort = true;
    listening.answer = closing;
    listening.answers = step.argument;
    listening.owed = {owedLength};
    listening.keepLeft = keep;
    port.TakeTaken();
    port.TakeFlushedWaiting();
    const Heard heard = link.Listen(listening);
    FUZZ_CHECK(port.TakeSent().empty(), "a listening that sent a request");
    QByteArray &held = model.Held();
    held.append(port.TakeTaken());
    port.TakeFlushedWaiting();
    int answers = 0;
    for (const ReplyFrame &reply : heard.replies) {
        FUZZ_CHECK(reply.length == owedLength || reply.length == closing,
                   "a reply handed of a length not asked for");
        FUZZ_CHECK(FrameRight(reply.bytes.data(), reply.bytes.size(), reply.length),
                   "a reply handed with a wrong CRC");
        answers += reply.length == closing ? 1 : 0;
    }
    FUZZ_CHECK(heard.answers == answers, "answers counted other than handed");
    FUZZ_CHECK(answers <= step.argument, "more answers taken than asked for");
    FUZZ_CHECK(heard.answered() == (answers == step.argument), "an ending that is not what came");
    FUZZ_CHECK(heard.left <= static_cast<std::uint32_t>(held.size()), "more left than came");
    // The replies handed are whole frames out of what came, in the order they came, ahead of what is
    // left.
    const qsizetype sorted = held.size() - static_cast<qsizetype>(heard.left);
    qsizetype from = 0;
    for (const ReplyFrame &reply : heard.replies) {
        const qsizetype at = held.indexOf(FrameBytes(reply), from);
        FUZZ_CHECK(at >= 0 && at + reply.length + 2 <= sorted,
                   "replies handed that did not arrive so, or not in that order");
        from = at + reply.length + 2;
    }
    held = held.right(static_cast<qsizetype>(heard.left));
}

void Run(const Script &script) {
    ScriptedPort port(script.arrivals);
    ProgrammerLink link(port);
    Model model;
    bool keepNext = false;

    for (const Step &step : script.steps) {
        const bool keepLeft = std::exchange(keepNext, false);
        switch (step.op) {
        case Op::Exchange:
            RunExchange(link, port, model, step, keepLeft);
            break;
        case Op::SortOwed:
            RunSortOwed(link, port, model, step, keepLeft);
            break;
        case Op::KeepLeft:
            keepNext = true;
            break;
        case Op::Discard:
            link.DiscardInput();
            model.Clear();
            break;
        case Op::Arrive:
            port.ArriveNow();
            FUZZ_CHECK(port.TakeTaken().isEmpty(), "bytes taken while no wait runs");
            break;
        case Op::ReadBlock:
        case Op::WriteBlock:
            RunBlockExchange(port, link, step);
            port.TakeTaken();
            model.Forget();
            break;
        case Op::Chunk:
        case Op::Silence:
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Run(Parse(data, size));
    return 0;
}
