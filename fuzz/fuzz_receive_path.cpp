// Arbitrary byte streams, in arbitrary chunks, through the link's receive path: the data-available
// handler, the waits and their reply check, and the probe for a status reply in place of block data.
// No serial port is involved: an in-memory port hands out the chunks, and when they run out it reports
// itself closed, so that a wait fails at once instead of sleeping to its deadline.
//
// The input is a script. Each byte is an operation; a chunk operation takes the bytes after it as the
// chunk's content. Chunks queue up in the port in script order and arrive while a wait runs, or when
// the script says so between waits.

#include "fuzz_check.h"
#include "programmer_link.h"

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace {

// CRC-16/MODBUS from a table built once from the polynomial: the harness judges replies with a CRC that
// shares no code with the link's bit-by-bit one.
class ReferenceCrc {
public:
    ReferenceCrc() {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint16_t value = static_cast<std::uint16_t>(i);
            for (int bit = 0; bit < 8; ++bit)
                value = static_cast<std::uint16_t>((value >> 1) ^ ((value & 1) ? 0xA001 : 0));
            table_[i] = value;
        }
    }
    std::uint16_t operator()(const std::uint8_t *bytes, std::size_t count) const {
        std::uint16_t crc = 0xFFFF;
        for (std::size_t i = 0; i < count; ++i)
            crc = static_cast<std::uint16_t>((crc >> 8) ^ table_[(crc ^ bytes[i]) & 0xFF]);
        return crc;
    }

private:
    std::array<std::uint16_t, 256> table_{};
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

class ScriptedPort final : public ComPort {
public:
    ScriptedPort(std::deque<Arrival> arrivals, Exchange &exchange)
        : arrivals_(std::move(arrivals)), exchange_(exchange) {}

    void Attach(ProgrammerLink &link) { link_ = &link; }

    bool Open() const override { return !arrivals_.empty() || !input_.isEmpty(); }
    bool SetOpen(bool open, PortFailure *) override { return open == Open(); }
    void PutBlock(const std::uint8_t *, std::uint16_t) override {}

    std::uint16_t GetBlock(std::uint8_t *data, std::uint16_t count) override {
        FUZZ_CHECK(!link_->ReplyComplete, "bytes taken while an accepted reply is being read");
        const auto got = static_cast<std::uint16_t>(std::min<qsizetype>(count, input_.size()));
        const std::uint8_t *first = link_->RxBuffer.data();
        const std::uint8_t *last = first + link_->RxBuffer.size();
        FUZZ_CHECK(data >= first && data + got <= last, "received bytes stored outside RxBuffer");
        std::copy_n(input_.constData(), got, data);
        exchange_.taken.append(input_.left(got));
        input_.remove(0, got);
        return got;
    }

    void FlushInBuffer() override { input_.clear(); }

    void ProcessCommunications() override {
        if (input_.isEmpty() && !arrivals_.empty() && !arrivals_.front().silence)
            TakeNextArrival();
        if (!input_.isEmpty())
            emit TriggerAvail(static_cast<int>(input_.size()));
        KeepArriving();
    }

    // Bytes that arrive while no wait runs, as a notification handled among other events would.
    void ArriveNow() {
        if (arrivals_.empty())
            return;
        if (arrivals_.front().silence) {
            arrivals_.pop_front();
            return;
        }
        TakeNextArrival();
        emit TriggerAvail(static_cast<int>(input_.size()));
    }

private:
    void TakeNextArrival() {
        input_.append(arrivals_.front().bytes);
        arrivals_.pop_front();
    }

    // While a wait sleeps, the rest of the stream keeps coming, one chunk per event; a silence ends the
    // wait as its deadline would, and the end of the stream is a lost port.
    void KeepArriving() {
        if (posted_ || arrivals_.empty())
            return;
        posted_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                posted_ = false;
                if (arrivals_.empty())
                    return;
                if (arrivals_.front().silence) {
                    // Abandoning ends the wait as its deadline would, without the second of real time.
                    arrivals_.pop_front();
                    link_->Abandon();
                    return;
                }
                TakeNextArrival();
                emit TriggerAvail(static_cast<int>(input_.size()));
                if (!Open())
                    emit PortLost();
                else
                    KeepArriving();
            },
            Qt::QueuedConnection);
    }

    std::deque<Arrival> arrivals_;
    QByteArray input_;
    Exchange &exchange_;
    ProgrammerLink *link_ = nullptr;
    bool posted_ = false;
};

constexpr std::array<int, 4> ReplyLengths = {AckReply, StatusReply, IdentityReply, BlockDataReply};

enum class Op { Chunk, Wait, Reset, Discard, Arrive, Silence };

struct Step {
    Op op;
    int replyLength = 0;
    bool probeOnFailure = false;
};

struct Script {
    std::deque<Arrival> arrivals;
    std::vector<Step> steps;
};

// Operation byte: low three bits choose the operation, the rest is its argument.
//   0, 1, 2  a chunk of (byte >> 3) + 1 bytes, taken from the script
//   3, 4     a wait for reply length (byte >> 3) & 3; bit 5 probes for a status reply when it fails
//   5        the caller is done with the reply: ResetReply
//   6        DiscardInput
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
            script.steps.push_back({Op::Reset});
            break;
        case 6:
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

void CheckAccepted(const ProgrammerLink &link, const Exchange &exchange, int n) {
    const auto frameLength = static_cast<qsizetype>(n + 2);
    FUZZ_CHECK(link.ReplyComplete, "a reply accepted without ReplyComplete");
    FUZZ_CHECK(link.RxCount >= static_cast<std::uint32_t>(frameLength),
               "a reply accepted short of its length");
    FUZZ_CHECK(FrameRight(link.RxBuffer.data(), link.RxCount, n), "a reply accepted with a wrong CRC");
    // A reply is made of bytes that came in one piece for the request being answered: not stitched from
    // the remains of different replies, not left over from before the caller reset the reply.
    const QByteArray frame(reinterpret_cast<const char *>(link.RxBuffer.data()), frameLength);
    FUZZ_CHECK(exchange.taken.contains(frame), "a reply accepted that did not arrive in one run");
}

void Run(const Script &script) {
    Exchange exchange;
    ScriptedPort port(script.arrivals, exchange);
    ProgrammerLink link(port);
    port.Attach(link);

    auto resetReply = [&](bool discard) {
        if (discard)
            link.DiscardInput();
        else
            link.ResetReply();
        FUZZ_CHECK(!link.ReplyComplete && link.RxCount == 0, "a reset left a reply behind");
        exchange = Exchange{};
    };

    for (const Step &step : script.steps) {
        switch (step.op) {
        case Op::Wait: {
            // A caller reads an accepted reply and resets it before its next request.
            if (link.ReplyComplete)
                resetReply(false);
            const bool fresh = exchange.fresh;
            exchange.fresh = false;
            const bool accepted = link.WaitReply(step.replyLength, ReplyTimeoutTenths);
            if (link.Abandoned())
                link.Abandon(false);
            FUZZ_CHECK(link.RxCount <= ProgrammerLink::BufferSize, "RxCount beyond RxBuffer");
            if (accepted) {
                CheckAccepted(link, exchange, step.replyLength);
                break;
            }
            FUZZ_CHECK(!link.ReplyComplete, "ReplyComplete set by a failed wait");
            // Nothing stood before the reply: whole and right, it must have been taken.
            const auto *taken = reinterpret_cast<const std::uint8_t *>(exchange.taken.constData());
            FUZZ_CHECK(!fresh || !FrameRight(taken, static_cast<std::size_t>(exchange.taken.size()),
                                             step.replyLength),
                       "a whole right reply at the front was refused");
            if (!step.probeOnFailure)
                break;
            const bool status = link.ProbeShortReply();
            FUZZ_CHECK(link.RxCount <= ProgrammerLink::BufferSize, "RxCount beyond RxBuffer");
            if (status) {
                CheckAccepted(link, exchange, StatusReply);
            } else {
                FUZZ_CHECK(!link.ReplyComplete, "ReplyComplete set by a failed probe");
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
            const bool complete = link.ReplyComplete;
            const auto held = link.RxBuffer;
            const std::uint32_t count = link.RxCount;
            port.ArriveNow();
            FUZZ_CHECK(link.RxCount <= ProgrammerLink::BufferSize, "RxCount beyond RxBuffer");
            FUZZ_CHECK(link.ReplyComplete == complete, "arriving bytes changed ReplyComplete");
            FUZZ_CHECK(!complete || (link.RxBuffer == held && link.RxCount == count),
                       "arriving bytes disturbed an accepted reply");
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
    // The link waits in a nested event loop, which needs the application object; the corpus replay test
    // brings its own.
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "fuzz_receive_path";
        static char *argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }
    Run(Parse(data, size));
    return 0;
}
