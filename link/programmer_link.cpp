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
        auto crc = static_cast<std::uint16_t>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
        table[byte] = crc;
    }
    return table;
}();

} // namespace

std::uint16_t Crc16(const std::uint8_t *bytes, std::size_t count) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ Crc16Table[(crc ^ bytes[i]) & 0xFF]);
    return crc;
}

ProgrammerLink::ProgrammerLink(ComPort &port) : port_(port) {}

void ProgrammerLink::SendFrame(int n) {
    TxBuffer[0] = FrameStart;
    const std::uint16_t crc = Crc16(TxBuffer.data(), static_cast<std::size_t>(n));
    TxBuffer[n] = static_cast<std::uint8_t>(crc & 0xFF);
    TxBuffer[n + 1] = static_cast<std::uint8_t>(crc >> 8);
    qCDebug(lcLink).noquote() << "PC>" << traceBytes(TxBuffer.data(), static_cast<std::size_t>(n + 2));
    port_.PutBlock(TxBuffer.data(), static_cast<std::uint16_t>(n + 2), wake_);
}

bool ReplyValid(const std::uint8_t *bytes, std::uint32_t count, int n) {
    if (n < 1 || count < static_cast<std::uint32_t>(n + 2) || bytes[0] != FrameStart)
        return false;
    const std::uint16_t crc = Crc16(bytes, static_cast<std::size_t>(n));
    return bytes[n] == (crc & 0xFF) && bytes[n + 1] == (crc >> 8);
}

void ProgrammerLink::waitForBytes(std::uint32_t needed, ComPort::Clock::time_point deadline) {
    while (RxCount < needed && !wake_.Raised()) {
        const int waiting = port_.WaitForInput(deadline, wake_);
        if (waiting <= 0)
            break;
        const std::uint32_t before = RxCount;
        ApdComPort1TriggerAvail(waiting);
        // An accepted reply takes nothing until it is reset: nothing more can complete this wait.
        if (RxCount == before && ReplyComplete)
            break;
    }
}

bool ProgrammerLink::WaitReply(int n, int tenths) {
    const std::uint32_t needed = static_cast<std::uint32_t>(n + 2);
    waitForBytes(needed, port_.Now() + std::chrono::milliseconds(100 * tenths));
    lastWaitTimedOut_ = RxCount < needed;
    if (!ReplyValid(RxBuffer.data(), RxCount, n)) {
        if (lcLink().isDebugEnabled()) {
            const QByteArray held = traceBytes(RxBuffer.data(), std::min<std::size_t>(RxCount, needed));
            const QByteArray came = held.isEmpty() ? QByteArray("nothing came") : "came: " + held;
            if (wake_.Raised())
                qCDebug(lcLink).noquote() << "wait abandoned," << came;
            else if (lastWaitTimedOut_)
                qCDebug(lcLink).noquote()
                    << "no reply of" << needed << "bytes in" << 100 * tenths << "ms," << came;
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

void ProgrammerLink::DiscardInput() {
    ResetReply();
    port_.FlushInBuffer();
}

std::chrono::microseconds FollowTime(std::uint32_t bytes) {
    constexpr long long LineBaud = 115200;
    constexpr auto AdapterLatency = std::chrono::milliseconds(16);
    constexpr auto Allowance = std::chrono::milliseconds(4);
    return std::chrono::microseconds(static_cast<long long>(bytes) * 10 * 1000000 / LineBaud) +
           AdapterLatency + Allowance;
}

void ProgrammerLink::KeepSurplus(int n) {
    const auto frame = static_cast<std::uint32_t>(n + 2);
    ReplyComplete = false;
    heldByFailedWait_ = 0;
    dropFront(std::min(frame, RxCount));
}

void ProgrammerLink::dropFront(std::uint32_t count) {
    std::copy(RxBuffer.begin() + count, RxBuffer.begin() + RxCount, RxBuffer.begin());
    RxCount -= count;
}

ProgrammerLink::Collected ProgrammerLink::CollectReplies(std::span<const int> owed, int closing, int wanted,
                                                         const CollectLimits &limits, const ReplySink &take) {
    using Clock = ComPort::Clock;
    std::array<int, 4> lengths{closing};
    const std::size_t kinds = 1 + std::min(owed.size(), lengths.size() - 1);
    std::copy_n(owed.begin(), kinds - 1, lengths.begin() + 1);
    const auto quietAfter =
        FollowTime(static_cast<std::uint32_t>(*std::max_element(lengths.begin(), lengths.end()) + 2));
    ReplyComplete = false;
    heldByFailedWait_ = 0;
    Collected collected;
    bool quiet = false;
    Clock::time_point lastArrival = port_.Now();
    Clock::time_point deadline = limits.deadline;
    const bool stopAfterBadBytes = limits.stopAfterBadBytes;
    for (;;) {
        while (collected.came < wanted) {
            const NextReply next =
                FindNextReply(RxBuffer.data(), RxCount, std::span<const int>(lengths.data(), kinds), quiet);
            if (next.offset > 0) {
                qCDebug(lcLink).noquote() << "passed over:" << traceBytes(RxBuffer.data(), next.offset);
                collected.badBytes = true;
                dropFront(next.offset);
            }
            if (!next.found)
                break;
            const auto frame = static_cast<std::uint32_t>(next.length + 2);
            qCDebug(lcLink).noquote()
                << (next.length == closing ? "DEV<" : "DEV< (owed)") << traceBytes(RxBuffer.data(), frame);
            take(next.length, RxBuffer.data());
            dropFront(frame);
            if (next.length == closing)
                ++collected.came;
        }
        if (collected.came >= wanted || wake_.Raised() || !port_.Open())
            return collected;
        // Bytes that may yet be a reply get the time their rest needs; otherwise the deadline holds.
        const bool pending = RxCount > 0;
        if (!pending && (port_.Now() >= deadline || (quiet && stopAfterBadBytes && collected.badBytes)))
            return collected;
        const Clock::time_point until =
            pending ? lastArrival + quietAfter
                    : (stopAfterBadBytes && collected.badBytes ? std::min(deadline, lastArrival + quietAfter)
                                                               : deadline);
        const std::uint32_t had = RxCount;
        waitForBytes(had + 1, until);
        if (RxCount > had) {
            lastArrival = port_.Now();
            quiet = false;
            if (limits.afterLastByte.count() > 0)
                deadline = std::max(deadline, std::min(limits.latest, lastArrival + limits.afterLastByte));
        } else if (port_.Now() >= until) {
            quiet = true;
        }
    }
}

void ProgrammerLink::ResetReply() {
    RxCount = 0;
    heldByFailedWait_ = 0;
    ReplyComplete = false;
}

bool ProgrammerLink::ReplyBehindNoise(int n) const {
    const auto length = static_cast<std::uint32_t>(n + 2);
    for (std::uint32_t at = 1; at + length <= heldByFailedWait_; ++at)
        if (ReplyValid(RxBuffer.data() + at, heldByFailedWait_ - at, n))
            return true;
    return false;
}

bool ProgrammerLink::ProbeShortReply() {
    // A status reply in place of block data never completes the 37 bytes awaited, so the failed
    // wait left its five bytes at the front of RxBuffer. Past what that wait received, or what
    // came in at the front since, lie the remains of an earlier reply: the first bytes of the
    // last block of data can complete a fair status frame, and a silent device would then be
    // reported as an empty socket.
    const std::uint32_t held = RxCount != 0 ? RxCount : heldByFailedWait_;
    if (held < static_cast<std::uint32_t>(StatusReply + 2)) {
        RxCount = 0;
        return false;
    }
    RxCount = StatusReply + 2;
    return WaitReply(StatusReply, ReplyTimeoutTenths);
}

void ProgrammerLink::ReleaseProgrammer(ClosingRequest request) {
    if (!port_.Open())
        return;
    int replyLength = AckReply;
    if (request == ClosingRequest::Release) {
        SendRelease();
    } else {
        SendSelectChip(0, 0);
        replyLength = StatusReply;
    }
    if (WaitReply(replyLength, ReplyTimeoutTenths))
        ResetReply();
    port_.SetOpen(false);
}

void ProgrammerLink::SendRelease() {
    TxBuffer[1] = CmdRelease;
    SendFrame(2);
}

void ProgrammerLink::SendIdentify() {
    TxBuffer[1] = CmdIdentify;
    SendFrame(2);
}

void ProgrammerLink::SendSelectChip(std::uint8_t familyCode, std::uint8_t addressMode) {
    TxBuffer[1] = CmdSelectChip;
    TxBuffer[2] = familyCode;
    TxBuffer[3] = addressMode;
    SendFrame(4);
}

void ProgrammerLink::SendReadBlock(std::uint8_t readCommand, std::uint16_t address) {
    TxBuffer[1] = readCommand;
    TxBuffer[2] = BlockMarker;
    TxBuffer[3] = static_cast<std::uint8_t>(address >> 8);
    TxBuffer[4] = static_cast<std::uint8_t>(address & 0xFF);
    TxBuffer[5] = BlockDataSize;
    SendFrame(6);
}

void ProgrammerLink::SendWriteBlock(std::uint8_t writeCommand, std::uint16_t address,
                                    const std::uint8_t *data, std::uint8_t count) {
    TxBuffer[1] = writeCommand;
    TxBuffer[2] = BlockMarker;
    TxBuffer[3] = static_cast<std::uint8_t>(address >> 8);
    TxBuffer[4] = static_cast<std::uint8_t>(address & 0xFF);
    TxBuffer[5] = count;
    std::copy(data, data + count, TxBuffer.begin() + 6);
    SendFrame(count + 6);
}

void ProgrammerLink::SendProtectStatus() {
    TxBuffer[1] = CmdProtectStatus;
    SendFrame(2);
}

void ProgrammerLink::ApdComPort1TriggerAvail(int Count) {
    // While an accepted reply is being read, new bytes stay in the port; they are reported again
    // ahead of later ones once the reply has been reset.
    if (ReplyComplete || Count <= 0)
        return;
    if (RxCount + static_cast<std::uint32_t>(Count) > BufferSize) {
        qCDebug(lcLink) << "input overflow:" << Count << "bytes flushed," << RxCount << "held";
        port_.FlushInBuffer();
        return;
    }
    RxCount += port_.GetBlock(RxBuffer.data() + RxCount, static_cast<std::uint16_t>(Count));
}
