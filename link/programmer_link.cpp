#include "programmer_link.h"

#include "link_trace.h"
#include "reply_stream.h"

#include <algorithm>
#include <chrono>

Q_LOGGING_CATEGORY(lcLink, "ormis24.link", QtInfoMsg)

namespace {

// Every byte that crosses the line goes through the checksum, a request's once and a reply's
// once more when it is checked: a byte at a time from a table rather than a bit at a time.
constexpr std::array<std::uint16_t, 256> Crc16Table = [] {
    std::array<std::uint16_t, 256> table{};
    for (unsigned byte = 0; byte < table.size(); ++byte) {
        // Each entry is the register after eight reflected shifts of its index: byte 1 becomes
        // 0xA001 after the first and 0xC0C1 after the eighth.
        auto crc = static_cast<std::uint16_t>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
        table[byte] = crc;
    }
    return table;
}();

ReplyFrame frameAt(const std::uint8_t *bytes, int n) {
    ReplyFrame frame;
    frame.length = n;
    std::copy_n(bytes, n + 2, frame.bytes.begin());
    return frame;
}

} // namespace

// The low byte of the register, mixed with the next data byte, picks the table entry. A single
// byte 0xFF picks entry 0 and gives 0x00FF; no bytes at all give 0xFFFF.
std::uint16_t Crc16(const std::uint8_t *bytes, std::size_t count) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ Crc16Table[(crc ^ bytes[i]) & 0xFF]);
    return crc;
}

bool ReplyValid(const std::uint8_t *bytes, std::uint32_t count, int n) {
    // The length test stands first so that no byte beyond count is read. Bytes behind the frame do
    // not spoil it.
    if (n < 1 || count < static_cast<std::uint32_t>(n + 2) || bytes[0] != FrameStart)
        return false;
    const std::uint16_t crc = Crc16(bytes, static_cast<std::size_t>(n));
    return bytes[n] == (crc & 0xFF) && bytes[n + 1] == (crc >> 8);
}

// A byte takes ten bit times on the line, with its start and stop bits. For 37 bytes that is 3211
// µs, and with the 20 ms added about 23.2 ms. The product is formed in long long because 32 bits
// would overflow from 430 bytes on.
std::chrono::microseconds FollowTime(std::uint32_t bytes) {
    constexpr long long LineBaud = 115200;
    constexpr auto AdapterLatency = std::chrono::milliseconds(16);
    constexpr auto Allowance = std::chrono::milliseconds(4);
    return std::chrono::microseconds(static_cast<long long>(bytes) * 10 * 1000000 / LineBaud) +
           AdapterLatency + Allowance;
}

Request::Request(std::initializer_list<std::uint8_t> head, int replyLength)
    : size_(head.size()), replyLength_(replyLength) {
    std::copy(head.begin(), head.end(), payload_.begin());
}

Request Request::Release() {
    return {{CmdRelease}, AckReply};
}

Request Request::Identify() {
    return {{CmdIdentify}, IdentityReply};
}

Request Request::SelectChip(std::uint8_t familyCode, std::uint8_t addressMode) {
    return {{CmdSelectChip, familyCode, addressMode}, AckReply};
}

// The deselect form of the select: family code 0 names no family. Its reply is a status.
Request Request::Deselect() {
    return {{CmdSelectChip, 0, 0}, StatusReply};
}

Request Request::ReadBlock(std::uint8_t readCommand, std::uint16_t address) {
    return {{readCommand, BlockMarker, static_cast<std::uint8_t>(address >> 8),
             static_cast<std::uint8_t>(address & 0xFF), BlockDataSize},
            BlockDataReply};
}

Request Request::WriteBlock(std::uint8_t writeCommand, std::uint16_t address, const std::uint8_t *data,
                            std::uint8_t count) {
    Request request({writeCommand, BlockMarker, static_cast<std::uint8_t>(address >> 8),
                     static_cast<std::uint8_t>(address & 0xFF), count},
                    StatusReply);
    std::copy_n(data, count, request.payload_.begin() + static_cast<std::ptrdiff_t>(request.size_));
    request.size_ += count;
    return request;
}

Request Request::ProtectStatus() {
    return {{CmdProtectStatus}, StatusReply};
}

bool operator==(const Request &a, const Request &b) {
    return a.replyLength_ == b.replyLength_ && std::ranges::equal(a.Payload(), b.Payload());
}

ProgrammerLink::ProgrammerLink(ComPort &port) : port_(port) {}

Heard ProgrammerLink::Exchange(const Request &request, const Listening &listening) {
    if (!listening.keepLeft)
        ResetReply();
    const std::span<const std::uint8_t> payload = request.Payload();
    std::copy(payload.begin(), payload.end(), TxBuffer.begin() + 1);
    SendFrame(static_cast<int>(payload.size()) + 1);
    return listen(listening);
}

Heard ProgrammerLink::Listen(const Listening &listening) {
    if (!listening.keepLeft)
        ResetReply();
    return listen(listening);
}

void ProgrammerLink::DiscardInput() {
    ResetReply();
    port_.FlushInBuffer();
}

Heard ProgrammerLink::listen(const Listening &listening) {
    ReplyComplete = false;
    heldByFailedWait_ = 0;
    received_ = 0;
    Heard heard;
    if (listening.sort) {
        sortReplies(listening, heard);
    } else if (const int n = listening.answer; WaitReply(n, listening.wait)) {
        heard.ending = Heard::Ending::Answered;
        heard.answer = frameAt(RxBuffer.data(), n);
        // The caller has the reply: what came behind it stays, for the caller to listen on from or
        // drop.
        ReplyComplete = false;
        dropFront(static_cast<std::uint32_t>(n + 2));
    } else {
        heard.incomplete = heldByFailedWait_ < static_cast<std::uint32_t>(n + 2);
        heard.answerAmongNoise = replyBehindNoise(n);
        // Bytes with no start byte at their front are no spoilt reply: the wait ended on the tail of
        // an earlier reply, or on noise, and the answer may stand right behind them.
        // Sought in vain, they are dropped, and with them nothing is left for the status probe.
        const bool tailAhead = !heard.incomplete && RxBuffer[0] != FrameStart;
        if (tailAhead && answerBehind(n, heard)) {
            heard.ending = Heard::Ending::Answered;
        } else if (listening.statusInstead && ProbeShortReply()) {
            heard.ending = Heard::Ending::StatusInstead;
            heard.answer = frameAt(RxBuffer.data(), StatusReply);
            ResetReply();
        } else if (wake_.Raised()) {
            heard.ending = Heard::Ending::Abandoned;
        } else if (!port_.Open()) {
            heard.ending = Heard::Ending::PortLost;
        } else {
            heard.ending = heard.incomplete ? Heard::Ending::Quiet : Heard::Ending::Spoilt;
        }
    }
    heard.received = received_;
    heard.left = RxCount;
    heard.replyBehind = RxCount > 0 && RxBuffer[0] == FrameStart;
    return heard;
}

void ProgrammerLink::SendFrame(int n) {
    TxBuffer[0] = FrameStart;
    const std::uint16_t crc = Crc16(TxBuffer.data(), static_cast<std::size_t>(n));
    TxBuffer[n] = static_cast<std::uint8_t>(crc & 0xFF);
    TxBuffer[n + 1] = static_cast<std::uint8_t>(crc >> 8);
    qCDebug(lcLink).noquote() << "PC>" << traceBytes(TxBuffer.data(), static_cast<std::size_t>(n + 2));
    port_.PutBlock(TxBuffer.data(), static_cast<std::uint16_t>(n + 2), wake_);
}

void ProgrammerLink::waitForBytes(std::uint32_t needed, ComPort::Clock::time_point deadline) {
    while (RxCount < needed && !wake_.Raised()) {
        const int waiting = port_.WaitForInput(deadline, wake_);
        if (waiting <= 0)
            break;
        const std::uint32_t before = RxCount;
        takeWaitingBytes(waiting);
        // An accepted reply takes nothing until it is reset: nothing more can complete this wait.
        if (RxCount == before && ReplyComplete)
            break;
    }
}

bool ProgrammerLink::WaitReply(int n, ComPort::Clock::duration limit) {
    const std::uint32_t needed = static_cast<std::uint32_t>(n + 2);
    waitForBytes(needed, port_.Now() + limit);
    if (!ReplyValid(RxBuffer.data(), RxCount, n)) {
        if (lcLink().isDebugEnabled()) {
            const QByteArray held = traceBytes(RxBuffer.data(), std::min<std::size_t>(RxCount, needed));
            const QByteArray came = held.isEmpty() ? QByteArray("nothing came") : "came: " + held;
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
            if (wake_.Raised())
                qCDebug(lcLink).noquote() << "wait abandoned," << came;
            else if (RxCount < needed)
                qCDebug(lcLink).noquote() << "no reply of" << needed << "bytes in" << ms << "ms," << came;
            else
                qCDebug(lcLink).noquote() << "invalid reply of" << needed << "bytes:" << held;
        }
        heldByFailedWait_ = RxCount;
        RxCount = 0;
        return false;
    }
    heldByFailedWait_ = 0;
    ReplyComplete = true;
    qCDebug(lcLink).noquote() << "DEV<" << traceBytes(RxBuffer.data(), needed);
    return true;
}

void ProgrammerLink::ResetReply() {
    RxCount = 0;
    heldByFailedWait_ = 0;
    ReplyComplete = false;
}

void ProgrammerLink::dropFront(std::uint32_t count) {
    count = std::min(count, RxCount);
    std::copy(RxBuffer.begin() + count, RxBuffer.begin() + RxCount, RxBuffer.begin());
    RxCount -= count;
}

bool ProgrammerLink::replyBehindNoise(int n) const {
    const auto length = static_cast<std::uint32_t>(n + 2);
    for (std::uint32_t at = 1; at + length <= heldByFailedWait_; ++at)
        if (ReplyValid(RxBuffer.data() + at, heldByFailedWait_ - at, n))
            return true;
    return false;
}

// The tail of a late reply cut in two, say, comes with the next reply right behind it, and a wait
// for a whole reply ends on the tail and the next reply's head. That reply is sought behind the
// tail, for as long as a whole reply takes to follow, among the bytes that came and those coming.
// Any reply of the length asked for answers: the device owes nothing else when the wait is plain.
bool ProgrammerLink::answerBehind(int n, Heard &heard) {
    RxCount = heldByFailedWait_;
    heldByFailedWait_ = 0;
    Listening behind;
    behind.sort = true;
    behind.answer = n;
    behind.keepLeft = true;
    behind.wait = FollowTime(static_cast<std::uint32_t>(n + 2));
    Heard sorted;
    sortReplies(behind, sorted);
    if (!sorted.answered()) {
        ResetReply();
        return false;
    }
    qCDebug(lcLink, "the reply stood behind bytes of another");
    heard.answer = sorted.answer;
    heard.noise = true;
    return true;
}

bool ProgrammerLink::ProbeShortReply() {
    // A status reply in place of block data never completes the 37 bytes awaited, so the failed
    // wait left its five bytes at the front of RxBuffer. Past what that wait received lie the
    // remains of an earlier reply: the first bytes of the last block of data can complete a fair
    // status frame, and a silent device would then be reported as an empty socket.
    if (heldByFailedWait_ < static_cast<std::uint32_t>(StatusReply + 2)) {
        RxCount = 0;
        return false;
    }
    RxCount = StatusReply + 2;
    return WaitReply(StatusReply, ReplyLimit);
}

// Sorts out the replies the device still owes when they may be of several lengths: replies of
// the owed lengths to earlier requests, then the answers, which end the stretch. Every whole,
// valid reply that comes, of any of these lengths, is handed back with its bytes and dropped, as is
// whatever stands between them.
void ProgrammerLink::sortReplies(const Listening &listening, Heard &heard) {
    using Clock = ComPort::Clock;
    std::array<int, 8> lengths{listening.answer};
    std::size_t kinds = 1;
    bool statusOwed = false;
    for (const int n : listening.owed) {
        if (n > 0)
            lengths[kinds++] = n;
        statusOwed = statusOwed || n == StatusReply;
    }
    // A status where block data was asked for, unless statuses are owed anyway.
    const bool statusInstead = listening.statusInstead && !statusOwed && listening.answer != StatusReply;
    if (statusInstead)
        lengths[kinds++] = StatusReply;
    const auto quietAfter =
        FollowTime(static_cast<std::uint32_t>(*std::max_element(lengths.begin(), lengths.end()) + 2));
    const Clock::time_point start = port_.Now();
    const Clock::time_point latest = std::max(start + listening.longest, listening.owedBy);
    Clock::time_point lastArrival = start;
    bool arrived = false;
    int owedCame = 0;
    // The listening's end while the line is quiet: its own wait, held on while replies are owed
    // that may still come, and moved on while bytes keep coming.
    auto deadline = [&] {
        Clock::time_point end = start + listening.wait;
        if (owedCame < listening.owedReplies)
            end = std::max(end, listening.owedBy);
        if (arrived && listening.afterLastByte.count() > 0)
            end = std::max(end, std::min(latest, lastArrival + listening.afterLastByte));
        return end;
    };
    // However the bytes keep coming, the listening ends once the latest of its ends has passed
    // and a frame begun then has had time to follow: a flood of start bytes never lets the line
    // go quiet.
    Clock::time_point cap = start + listening.wait;
    if (listening.owedReplies > 0)
        cap = std::max(cap, listening.owedBy);
    if (listening.afterLastByte.count() > 0)
        cap = std::max(cap, latest);
    cap += quietAfter;
    const bool stopAfterNoise = listening.stopAfterNoise;
    bool quiet = false;
    for (;;) {
        while (heard.answers < listening.answers) {
            const NextReply next =
                FindNextReply(RxBuffer.data(), RxCount, std::span<const int>(lengths.data(), kinds), quiet);
            if (next.offset > 0) {
                qCDebug(lcLink).noquote() << "passed over:" << traceBytes(RxBuffer.data(), next.offset);
                heard.noise = true;
                dropFront(next.offset);
            }
            if (!next.found)
                break;
            const auto frame = static_cast<std::uint32_t>(next.length + 2);
            const bool answer = next.length == listening.answer;
            const bool instead = statusInstead && next.length == StatusReply;
            qCDebug(lcLink).noquote()
                << (answer || instead ? "DEV<" : "DEV< (owed)") << traceBytes(RxBuffer.data(), frame);
            heard.replies.push_back(frameAt(RxBuffer.data(), next.length));
            dropFront(frame);
            if (instead) {
                heard.answer = heard.replies.back();
                heard.replies.pop_back();
                heard.ending = Heard::Ending::StatusInstead;
                return;
            }
            if (answer) {
                heard.answer = heard.replies.back();
                ++heard.answers;
            } else {
                ++owedCame;
            }
        }
        if (heard.answers >= listening.answers) {
            heard.ending = Heard::Ending::Answered;
            return;
        }
        if (wake_.Raised()) {
            heard.ending = Heard::Ending::Abandoned;
            return;
        }
        if (!port_.Open()) {
            heard.ending = Heard::Ending::PortLost;
            return;
        }
        // Bytes that may yet be a reply get the time their rest needs to follow them; once the line
        // is quiet, what is held may still be a reply cut in two, and the deadline holds.
        const bool following = RxCount > 0 && !quiet;
        const Clock::time_point end = deadline();
        if (port_.Now() >= cap ||
            (!following && (port_.Now() >= end || (quiet && stopAfterNoise && heard.noise))))
            return;
        const Clock::time_point until = std::min(
            cap, following ? lastArrival + quietAfter
                           : (stopAfterNoise && heard.noise ? std::min(end, lastArrival + quietAfter) : end));
        const std::uint32_t had = RxCount;
        waitForBytes(had + 1, until);
        if (RxCount > had) {
            lastArrival = port_.Now();
            arrived = true;
            quiet = false;
        } else if (port_.Now() >= until) {
            quiet = true;
        }
    }
}

void ProgrammerLink::takeWaitingBytes(int Count) {
    // While an accepted reply is being read, new bytes stay in the port; they are reported again
    // ahead of later ones once the reply has been reset.
    if (ReplyComplete || Count <= 0)
        return;
    received_ += static_cast<std::uint32_t>(Count);
    if (RxCount + static_cast<std::uint32_t>(Count) > BufferSize) {
        qCDebug(lcLink) << "input overflow:" << Count << "bytes flushed," << RxCount << "held";
        port_.FlushInBuffer();
        return;
    }
    RxCount += port_.GetBlock(RxBuffer.data() + RxCount, static_cast<std::uint16_t>(Count));
}
