#include "programmer.h"

#include "link_trace.h"
#include "programmer_link.h"

#include <algorithm>

bool Programmer::Open(PortFailure *failure) {
    return link_.port().Open() || link_.port().SetOpen(true, failure);
}

std::optional<ProgrammerIdentity> Programmer::Identify() {
    link_.SendIdentify();
    if (!link_.WaitReply(IdentityReply, ReplyTimeoutTenths))
        return std::nullopt;
    const auto &reply = link_.RxBuffer;
    ProgrammerIdentity identity{reply[2], reply[3], {reply[4], reply[5], reply[6], reply[7]}};
    link_.ResetReply();
    return identity;
}

bool Programmer::SelectChip(std::uint8_t familyCode, std::uint8_t addressMode) {
    link_.SendSelectChip(familyCode, addressMode);
    if (!link_.WaitReply(AckReply, ReplyTimeoutTenths))
        return false;
    link_.ResetReply();
    return true;
}

std::optional<std::uint8_t> Programmer::ProtectionStatus() {
    link_.SendProtectStatus();
    if (!link_.WaitReply(StatusReply, ReplyTimeoutTenths))
        return std::nullopt;
    const std::uint8_t status = link_.RxBuffer[StatusOffset];
    link_.ResetReply();
    return status;
}

// A block request gets up to four attempts. The frames carry no tag, so two things must not
// happen between attempts: what is left of a bad reply heading the next one (the input is dropped
// before every repeat), and a reply that came too late for its attempt being taken for the answer
// to a later one (once an answer has come, the replies still owed for earlier attempts are
// awaited and dropped). An attempt owes its reply when it ran out of time, and also when bad
// bytes ended its wait without the reply among them: noise on the line can fill the wait on its
// own, and the reply that follows it would otherwise answer the repeat, the repeat's the next
// request, and so on, every status and every block one request out of step.
template <typename Send, typename Take>
BlockReply Programmer::repeatRequest(int replyLength, bool statusMayStandIn, std::uint16_t address, Send send,
                                     Take take) {
    BlockReply result;
    int owed = 0;
    auto dropOwed = [&] {
        link_.ResetReply();
        if (owed > 0)
            link_.DiscardOwedReplies(replyLength, owed);
    };
    for (int attempt = 1; attempt <= MaxAttempts; ++attempt) {
        result.attempts = attempt;
        if (attempt > 1) {
            qCDebug(lcLink, "block 0x%04x: attempt %d of %d", address, attempt, MaxAttempts);
            link_.DiscardInput();
        }
        send();
        if (link_.WaitReply(replyLength, ReplyTimeoutTenths)) {
            take(link_.RxBuffer.data());
            result.kind = BlockReply::Kind::Answered;
            dropOwed();
            return result;
        }
        const bool owes = link_.LastWaitTimedOut() || !link_.ReplyBehindNoise(replyLength);
        // A device with no fitting chip answers a block request with a short status reply.
        if (statusMayStandIn && link_.ProbeShortReply()) {
            result.status = link_.RxBuffer[StatusOffset];
            result.kind = BlockReply::Kind::StatusInstead;
            qCDebug(lcLink, "block 0x%04x: status %u instead of data", address, result.status);
            dropOwed();
            return result;
        }
        if (owes)
            ++owed;
    }
    qCDebug(lcLink, "block 0x%04x: no valid reply to %d attempts", address, MaxAttempts);
    link_.ResetReply();
    return result;
}

BlockReply Programmer::ReadBlock(std::uint8_t readCommand, std::uint16_t address, std::uint8_t *data) {
    return repeatRequest(
        BlockDataReply, true, address, [&] { link_.SendReadBlock(readCommand, address); },
        [&](const std::uint8_t *reply) { std::copy_n(reply + BlockDataOffset, BlockSize, data); });
}

BlockReply Programmer::WriteBlock(std::uint8_t writeCommand, std::uint16_t address, const std::uint8_t *data,
                                  std::uint8_t count) {
    std::uint8_t status = 0;
    BlockReply result = repeatRequest(
        StatusReply, false, address, [&] { link_.SendWriteBlock(writeCommand, address, data, count); },
        [&](const std::uint8_t *reply) { status = reply[StatusOffset]; });
    if (result.kind == BlockReply::Kind::Answered)
        result.status = status;
    return result;
}

void Programmer::Release(ClosingRequest request) {
    link_.ReleaseProgrammer(request);
}

bool Programmer::Abandoned() const {
    return link_.Abandoned();
}
