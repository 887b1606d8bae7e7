// Arbitrary byte streams, in arbitrary chunks, through the link's receive path: the data-available
// handler, the waits and their reply check, the probe for a status reply in place of block data, the
// sorting out of replies still owed after a repeated request, and whole block exchanges as the operations
// make them (Programmer::ReadBlock and WriteBlock with their four attempts and the barriers behind them). No
// serial port is involved: an in-memory port hands out the chunks, and when they run out it reports itself
// closed, so that a wait fails at once instead of sleeping to its deadline.
//
// The input is a script. Each byte is an operation; a chunk operation takes the bytes after it as the
// chunk's content. Chunks queue up in the port in script order and arrive while a wait runs, or when
// the script says so between waits.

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

// Whether a frame of length n lies somewhere in bytes[0, available) past its first byte.
bool FrameRightBehind(const std::uint8_t *bytes, std::size_t available, int n) {
    for (std::size_t at = 1; at + static_cast<std::size_t>(n) + 2 <= available; ++at)
        if (FrameRight(bytes + at, available - at, n))
            return true;
    return false;
}

// One element of the port's queue: bytes that arrive together, or a moment the device stays silent.
struct Arrival {
    QByteArray bytes;
    bool silence = false;
};

// What the harness knows of the bytes the link has taken since the caller last reset the reply.
struct Exchange {
    QByteArray taken;
    bool fresh = true; // no wait has run since the reset
};

// A request frame as the link handed it to the port, with what stood in RxBuffer at that moment.
struct SentRequest {
    QByteArray frame;
    std::size_t runsBefore = 0; // runs started before it was sent
    int dropsBefore = 0;        // times the link dropped the input before it was sent
    bool held = false;          // RxBuffer held the start of a reply, the last of those runs
    bool inputEmpty = false;    // nothing waited in the port
};

class ScriptedPort final : public ComPort {
public:
    ScriptedPort(std::deque<Arrival> arrivals, Exchange &exchange)
        : arrivals_(std::move(arrivals)), exchange_(exchange) {}

    void Attach(ProgrammerLink &link) { link_ = &link; }

    bool Open() const override { return !arrivals_.empty() || !input_.isEmpty(); }
    bool SetOpen(bool open, PortFailure *) override { return open == Open(); }

    void PutBlock(const std::uint8_t *data, std::uint16_t count, const WakeUp &) override {
        const std::uint8_t *first = link_->TransmitBuffer().data();
        FUZZ_CHECK(data == first && count <= link_->TransmitBuffer().size(),
                   "a request sent from outside TxBuffer");
        sent_.push_back({QByteArray(reinterpret_cast<const char *>(data), count), runs_.size(), drops_,
                         link_->ReceivedCount() > 0, input_.isEmpty()});
    }

    std::uint16_t GetBlock(std::uint8_t *data, std::uint16_t count) override {
        FUZZ_CHECK(!link_->ReplyAccepted(), "bytes taken while an accepted reply is being read");
        const auto got = static_cast<std::uint16_t>(std::min<qsizetype>(count, input_.size()));
        const std::uint8_t *first = link_->ReceiveBuffer().data();
        const std::uint8_t *last = first + link_->ReceiveBuffer().size();
        FUZZ_CHECK(data >= first && data + got <= last, "received bytes stored outside RxBuffer");
        // RxBuffer holds what arrived since the reply was last reset, in order and nothing else: a run.
        const auto offset = static_cast<qsizetype>(data - first);
        FUZZ_CHECK(offset == static_cast<qsizetype>(link_->ReceivedCount()),
                   "received bytes stored away from the end");
        if (offset == 0) {
            runs_.emplace_back();
        } else {
            // Replies sorted out from the front leave the rest of the run in RxBuffer.
            FUZZ_CHECK(!runs_.empty() && runs_.back().size() >= offset &&
                           std::equal(first, first + offset,
                                      reinterpret_cast<const std::uint8_t *>(runs_.back().constData()) +
                                          (runs_.back().size() - offset)),
                       "RxBuffer holds other bytes than those that arrived since the reset");
        }
        std::copy_n(input_.constData(), got, data);
        exchange_.taken.append(input_.left(got));
        runs_.back().append(input_.left(got));
        input_.remove(0, got);
        return got;
    }

    void FlushInBuffer() override {
        // An overflow is dropped from inside the receive step; any other drop is the link's choice,
        // and comes before a repeat or around the replies still owed.
        const bool overflow =
            link_->ReceivedCount() + static_cast<std::size_t>(input_.size()) > ProgrammerLink::BufferSize;
        input_.clear();
        if (!overflow)
            ++drops_;
    }

    // While a wait sleeps, the rest of the stream keeps coming, one chunk per wait; a silence ends
    // the wait as its deadline would (the clock jumps there), and the end of the stream is a lost
    // port.
    int WaitForInput(Clock::time_point deadline, const WakeUp &) override {
        if (input_.isEmpty() && !arrivals_.empty()) {
            if (arrivals_.front().silence) {
                arrivals_.pop_front();
                now_ = std::max(now_, deadline);
            } else {
                TakeNextArrival();
            }
        }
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

    bool InputEmpty() const { return input_.isEmpty(); }
    // Every run of bytes that arrived into RxBuffer from its front, oldest first.
    const std::vector<QByteArray> &Runs() const { return runs_; }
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
    Exchange &exchange_;
    ProgrammerLink *link_ = nullptr;
    Clock::time_point now_{};
    int drops_ = 0;
    std::vector<QByteArray> runs_;
    std::vector<SentRequest> sent_;
};

constexpr std::array<int, 4> ReplyLengths = {AckReply, StatusReply, IdentityReply, BlockDataReply};
// A block is asked for four times at most; the harness holds its own figure, not the program's.
constexpr int MostAttempts = 4;
// What a write request carries, from one byte to more than any page.
constexpr std::array<std::uint8_t, 8> WriteCounts = {1, 2, 8, 16, 32, 64, 128, 255};

enum class Op { Chunk, Wait, Reset, Discard, Arrive, Silence, ReadBlock, WriteBlock, CollectOwed };

struct Step {
    Op op;
    int replyLength = 0;
    bool probeOnFailure = false;
    int argument = 0; // a block exchange's variant; the number of owed replies
};

struct Script {
    std::deque<Arrival> arrivals;
    std::vector<Step> steps;
};

// Operation byte: low three bits choose the operation, the rest is its argument.
//   0, 1, 2  a chunk of (byte >> 3) + 1 bytes, taken from the script
//   3, 4     a wait for reply length (byte >> 3) & 3; bit 5 probes for a status reply when it fails
//   5        bit 3 clear: the caller is done with the reply: ResetReply
//            bit 3 set: a block exchange through Programmer, a write with bit 4, else a read; the
//            variant (address, command, bytes written) is byte >> 5
//   6        bit 3 clear: DiscardInput
//            bit 3 set: CollectReplies: owed replies of length (byte >> 4) & 3, up to (byte >> 6) + 1
//            closing replies of the next length in the table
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
            script.steps.push_back({Op::Wait, ReplyLengths[(op >> 3) & 3], (op & 0x20) != 0});
            break;
        case 5:
            if (op & 8)
                script.steps.push_back({(op & 0x10) ? Op::WriteBlock : Op::ReadBlock, 0, false, op >> 5});
            else
                script.steps.push_back({Op::Reset});
            break;
        case 6:
            if (op & 8)
                script.steps.push_back({Op::CollectOwed, ReplyLengths[(op >> 4) & 3], false, (op >> 6) + 1});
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
    std::array<std::uint8_t, Programmer::BlockSize> block;
    std::array<std::uint8_t, 16> after;
};

// One block exchange through Programmer, judged attempt by attempt. Each attempt is answered by the
// run of bytes that arrived into RxBuffer after its request (or that RxBuffer held when it was sent):
// the first attempt whose run begins with a right reply of the awaited length is answered by it; a read
// whose run begins with a right status reply instead is answered "no chip"; four attempts without either
// bring no reply. Nothing else may decide the outcome, and nothing may be left behind for the next one.
void RunBlockExchange(ProgrammerLink &link, ScriptedPort &port, Programmer &programmer, const Step &step) {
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
    const std::vector<QByteArray> &runs = port.Runs();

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
    for (std::size_t k = 0; k < sent.size(); ++k) {
        const bool isBlock = sent[k].frame == expected;
        FUZZ_CHECK(k > 0 || isBlock, "a block exchange that did not start with its request");
        FUZZ_CHECK(isBlock || sent[k].frame == barriers[0] || sent[k].frame == barriers[1] ||
                       (write && sent[k].frame == barriers[2]),
                   "a request other than the block's or a barrier");
        if (!isBlock)
            continue;
        ++blockRequests;
        // The first request takes what the port holds as it stands; a repeat starts from nothing.
        if (k > 0 && sent[k - 1].frame == expected)
            FUZZ_CHECK(sent[k].dropsBefore - sent[k - 1].dropsBefore == 1,
                       "the input dropped other than once before a repeat");
        FUZZ_CHECK(k == 0 || (!sent[k].held && sent[k].inputEmpty),
                   "a repeated request sent with bytes of earlier replies still about");
    }
    FUZZ_CHECK(!sent.empty() && sent[0].dropsBefore == dropsBefore,
               "the input dropped before the first request");
    FUZZ_CHECK(blockRequests >= 1 && blockRequests <= MostAttempts,
               "a block asked for other than one to four times");
    FUZZ_CHECK(blockRequests == reply.attempts, "attempts counted other than the requests sent");

    // The outcome the runs call for, up to the first answer: until then only the block's request
    // goes out.
    BlockReply::Kind kind = BlockReply::Kind::NoReply;
    QByteArray answeredBy;
    int attempts = MostAttempts;
    int owed = 0;
    for (std::size_t k = 0; k < sent.size(); ++k) {
        QByteArray run;
        if (sent[k].held) {
            FUZZ_CHECK(sent[k].runsBefore > 0, "RxBuffer holds a reply that never arrived");
            run = runs[sent[k].runsBefore - 1];
        } else {
            const std::size_t next = k + 1 < sent.size() ? sent[k + 1].runsBefore : runs.size();
            if (sent[k].runsBefore < next)
                run = runs[sent[k].runsBefore];
        }
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(run.constData());
        const auto available = static_cast<std::size_t>(run.size());
        if (run.size() >= frameLength && FrameRight(bytes, available, n)) {
            kind = BlockReply::Kind::Answered;
        } else if (!write && FrameRight(bytes, available, StatusReply)) {
            kind = BlockReply::Kind::StatusInstead;
        } else {
            FUZZ_CHECK(sent[k].frame == expected, "a barrier sent before any answer");
            // A run that ends the wait without a right reply behind its first bytes may be noise the
            // reply still follows: owed as much as one that ran out of time.
            if (run.size() < frameLength || !FrameRightBehind(bytes, available, n))
                ++owed;
            continue;
        }
        answeredBy = run;
        attempts = static_cast<int>(k) + 1;
        break;
    }
    FUZZ_CHECK(!link.ReplyAccepted() && link.ReceivedCount() == 0, "a block exchange left a reply behind");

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
        bool fromAReply = false;
        const std::size_t firstRun = sent[0].held ? sent[0].runsBefore - 1 : sent[0].runsBefore;
        for (std::size_t r = firstRun; r < runs.size() && !fromAReply; ++r) {
            const auto *bytes = reinterpret_cast<const std::uint8_t *>(runs[r].constData());
            for (qsizetype at = 0; at + StatusReply + 2 <= runs[r].size() && !fromAReply; ++at)
                fromAReply =
                    FrameRight(bytes + at, static_cast<std::size_t>(runs[r].size() - at), StatusReply) &&
                    bytes[at + StatusOffset] == reply.status;
        }
        FUZZ_CHECK(fromAReply, "a write's status that no reply carried");
        return;
    }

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

void CheckAccepted(const ProgrammerLink &link, const ScriptedPort &port, const Exchange &exchange, int n) {
    const auto frameLength = static_cast<qsizetype>(n + 2);
    FUZZ_CHECK(link.ReplyAccepted(), "a reply accepted without ReplyComplete");
    FUZZ_CHECK(link.ReceivedCount() >= static_cast<std::uint32_t>(frameLength),
               "a reply accepted short of its length");
    FUZZ_CHECK(FrameRight(link.ReceiveBuffer().data(), link.ReceivedCount(), n),
               "a reply accepted with a wrong CRC");
    // A reply is made of bytes that came in one piece for the request being answered: not stitched from
    // the remains of different replies, not left over from before the caller reset the reply.
    const QByteArray frame(reinterpret_cast<const char *>(link.ReceiveBuffer().data()), frameLength);
    FUZZ_CHECK(exchange.taken.contains(frame), "a reply accepted that did not arrive in one run");
    FUZZ_CHECK(!port.Runs().empty() && port.Runs().back().startsWith(frame),
               "a reply accepted that is not the front of what arrived since the reset");
}

void Run(const Script &script) {
    Exchange exchange;
    ScriptedPort port(script.arrivals, exchange);
    ProgrammerLink link(port);
    port.Attach(link);
    Programmer programmer(link);

    auto resetReply = [&](bool discard) {
        if (discard)
            link.DiscardInput();
        else
            link.ResetReply();
        FUZZ_CHECK(!link.ReplyAccepted() && link.ReceivedCount() == 0, "a reset left a reply behind");
        exchange = Exchange{};
    };

    for (const Step &step : script.steps) {
        switch (step.op) {
        case Op::Wait: {
            // A caller reads an accepted reply and resets it before its next request.
            if (link.ReplyAccepted())
                resetReply(false);
            const bool fresh = exchange.fresh;
            exchange.fresh = false;
            const bool accepted = link.WaitReply(step.replyLength, ReplyTimeoutTenths);
            FUZZ_CHECK(link.ReceivedCount() <= ProgrammerLink::BufferSize, "RxCount beyond RxBuffer");
            if (accepted) {
                CheckAccepted(link, port, exchange, step.replyLength);
                break;
            }
            FUZZ_CHECK(!link.ReplyAccepted(), "ReplyComplete set by a failed wait");
            // Nothing stood before the reply: whole and right, it must have been taken.
            const auto *taken = reinterpret_cast<const std::uint8_t *>(exchange.taken.constData());
            FUZZ_CHECK(!fresh || !FrameRight(taken, static_cast<std::size_t>(exchange.taken.size()),
                                             step.replyLength),
                       "a whole right reply at the front was refused");
            if (!step.probeOnFailure)
                break;
            const bool status = link.ProbeShortReply();
            FUZZ_CHECK(link.ReceivedCount() <= ProgrammerLink::BufferSize, "RxCount beyond RxBuffer");
            if (status) {
                CheckAccepted(link, port, exchange, StatusReply);
            } else {
                FUZZ_CHECK(!link.ReplyAccepted(), "ReplyComplete set by a failed probe");
                // A status reply that came alone in place of the awaited one must be recognised.
                FUZZ_CHECK(
                    !fresh || exchange.taken.size() >= step.replyLength + 2 ||
                        !FrameRight(taken, static_cast<std::size_t>(exchange.taken.size()), StatusReply),
                    "a status reply in place of the awaited one was missed");
            }
            break;
        }
        case Op::Reset:
            resetReply(false);
            break;
        case Op::Discard:
            resetReply(true);
            break;
        case Op::Arrive: {
            const bool complete = link.ReplyAccepted();
            const auto held = link.ReceiveBuffer();
            const std::uint32_t count = link.ReceivedCount();
            port.ArriveNow();
            FUZZ_CHECK(link.ReceivedCount() <= ProgrammerLink::BufferSize, "RxCount beyond RxBuffer");
            FUZZ_CHECK(link.ReplyAccepted() == complete, "arriving bytes changed ReplyComplete");
            FUZZ_CHECK(!complete || (link.ReceiveBuffer() == held && link.ReceivedCount() == count),
                       "arriving bytes disturbed an accepted reply");
            break;
        }
        case Op::ReadBlock:
        case Op::WriteBlock:
            // As the operations do: an accepted reply is read and reset before the next request.
            if (link.ReplyAccepted())
                resetReply(false);
            RunBlockExchange(link, port, programmer, step);
            exchange = Exchange{};
            break;
        case Op::CollectOwed: {
            if (link.ReplyAccepted())
                resetReply(false);
            const int owed[] = {step.replyLength};
            const int closing =
                ReplyLengths[(static_cast<std::size_t>(
                                  std::find(ReplyLengths.begin(), ReplyLengths.end(), step.replyLength) -
                                  ReplyLengths.begin()) +
                              1) %
                             ReplyLengths.size()];
            std::vector<QByteArray> handed;
            int closingHanded = 0;
            const ProgrammerLink::Collected collected =
                link.CollectReplies(owed, closing, step.argument, {std::chrono::steady_clock::now()},
                                    [&](int n, const std::uint8_t *reply) {
                                        FUZZ_CHECK(n == step.replyLength || n == closing,
                                                   "a reply handed of a length not asked for");
                                        FUZZ_CHECK(FrameRight(reply, static_cast<std::size_t>(n + 2), n),
                                                   "a reply handed with a wrong CRC");
                                        closingHanded += n == closing ? 1 : 0;
                                        handed.emplace_back(reinterpret_cast<const char *>(reply), n + 2);
                                    });
            FUZZ_CHECK(collected.came == closingHanded, "closing replies counted other than handed");
            FUZZ_CHECK(collected.came <= step.argument, "more closing replies taken than wanted");
            FUZZ_CHECK(!link.ReplyAccepted(), "sorting out owed replies left ReplyComplete set");
            FUZZ_CHECK(link.ReceivedCount() <= ProgrammerLink::BufferSize, "RxCount beyond RxBuffer");
            // The replies handed are whole frames out of what arrived, in the order they arrived.
            qsizetype from = 0;
            for (const QByteArray &frame : handed) {
                const qsizetype at = exchange.taken.indexOf(frame, from);
                FUZZ_CHECK(at >= 0, "replies handed that did not arrive so, or not in that order");
                from = at + frame.size();
            }
            resetReply(true);
            break;
        }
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
