#include "programmer.h"

#include "link_trace.h"
#include "programmer_link.h"

#include <algorithm>
#include <array>
#include <chrono>

bool Programmer::Open(PortFailure *failure) {
    return link_.port().Open() || link_.port().SetOpen(true, failure);
}

std::optional<ProgrammerIdentity> Programmer::Identify() {
    link_.SendIdentify();
    if (!link_.WaitReply(IdentityReply, ReplyTimeoutTenths))
        return std::nullopt;
    const std::uint8_t *reply = link_.Reply();
    ProgrammerIdentity identity{reply[2], reply[3], {reply[4], reply[5], reply[6], reply[7]}};
    link_.ResetReply();
    return identity;
}

bool Programmer::SelectChip(const ChipCommands &chip) {
    link_.SendSelectChip(chip.familyCode, chip.addressMode);
    if (!link_.WaitReply(AckReply, ReplyTimeoutTenths))
        return false;
    link_.ResetReply();
    return true;
}

std::optional<std::uint8_t> Programmer::ProtectionStatus() {
    link_.SendProtectStatus();
    if (!link_.WaitReply(StatusReply, ReplyTimeoutTenths))
        return std::nullopt;
    const std::uint8_t status = link_.Reply()[StatusOffset];
    link_.ResetReply();
    return status;
}

namespace {

// A write's status that ends the operation: an empty socket or a chip of another type (1), or a
// page that was not written (2).
bool refusesWrite(std::uint8_t status) {
    return status == WriteStatusNoChip || status == WriteStatusFailed;
}

// A status owed for an earlier try of the page counts as the page's answer when it refuses: the
// page may be half written by that try.
void noteOwedStatus(std::uint8_t status, BlockReply &result) {
    if (refusesWrite(status) && !refusesWrite(result.status)) {
        qCDebug(lcLink, "an owed write status refuses the page: %u", status);
        result.status = status;
    }
}

// A barrier's reply comes behind everything still owed: it is given the reply limit from its
// request, or from the last byte while owed replies keep coming, up to the limit of four attempts.
ProgrammerLink::CollectLimits barrierLimits(ComPort::Clock::time_point now, bool stopAfterBadBytes) {
    const auto limit = std::chrono::milliseconds(100 * ReplyTimeoutTenths);
    return {now + limit, limit, now + Programmer::MaxAttempts * limit, stopAfterBadBytes};
}

} // namespace

// A block request gets up to four attempts. The frames carry no tag, so two things must not
// happen between attempts: what is left of a bad reply heading the next one (the input is dropped
// before every repeat), and a reply that came too late for its attempt being taken for the answer
// to a later one. An attempt owes its reply when it ran out of time, and also when bad bytes ended
// its wait without the reply among them: noise on the line can fill the wait on its own, and the
// reply that follows it would otherwise answer the repeat, the repeat's the next request, and so
// on, every status and every block one request out of step.
//
// Whatever answers a block's attempts answers that block: the line was aligned when its first
// request went out. Before the next block, every reply still owed must be accounted for
// (settleOwed).
BlockReply Programmer::exchangeBlock(const ChipCommands &chip, const BlockRequest &request) {
    const bool read = request.into != nullptr;
    const int replyLength = read ? BlockDataReply : StatusReply;
    BlockReply result;
    int owed = 0;
    for (int attempt = 1; attempt <= MaxAttempts; ++attempt) {
        result.attempts = attempt;
        if (attempt > 1) {
            qCDebug(lcLink, "block 0x%04x: attempt %d of %d", request.address, attempt, MaxAttempts);
            link_.DiscardInput();
        }
        if (read)
            link_.SendReadBlock(chip.readCommand, request.address);
        else
            link_.SendWriteBlock(chip.writeCommand, request.address, request.written, request.count);
        if (link_.WaitReply(replyLength, ReplyTimeoutTenths)) {
            const std::uint8_t *reply = link_.Reply();
            if (read)
                std::copy_n(reply + BlockDataOffset, BlockSize, request.into);
            else
                result.status = reply[StatusOffset];
            result.kind = BlockReply::Kind::Answered;
            if (owed == 0) {
                link_.ResetReply();
                return result;
            }
            switch (settleOwed(chip, request, owed, result)) {
            case Settled::Aligned:
                return result;
            case Settled::Refused:
                link_.ResetReply();
                return result;
            case Settled::PageUnsure:
                // The page is written again, as a failed attempt would be.
                result.kind = BlockReply::Kind::NoReply;
                owed = 0;
                continue;
            case Settled::Unproven:
                qCDebug(lcLink,
                        "block 0x%04x: the replies owed cannot be told from the ones to come; "
                        "giving up",
                        request.address);
                result.kind = BlockReply::Kind::NoReply;
                link_.ResetReply();
                return result;
            }
        }
        const bool owes = link_.LastWaitTimedOut() || !link_.ReplyBehindNoise(replyLength);
        // A device with no fitting chip answers a block request with a short status reply.
        if (read && link_.ProbeShortReply()) {
            result.status = link_.Reply()[StatusOffset];
            result.kind = BlockReply::Kind::StatusInstead;
            qCDebug(lcLink, "block 0x%04x: status %u instead of data", request.address, result.status);
            // The operation ends here; what is still owed need not be proven, only kept from the
            // closing exchange where it comes in time.
            link_.ResetReply();
            if (owed > 0 && !drainOwed(read, owed, result))
                link_.ResetReply();
            return result;
        }
        if (owes)
            ++owed;
    }
    qCDebug(lcLink, "block 0x%04x: no valid reply to %d attempts", request.address, MaxAttempts);
    link_.ResetReply();
    return result;
}

// The replies owed usually come right behind the answer: a device that was slow for a moment
// works through its requests in order. Those are awaited briefly (and a write's examined). What
// does not come by then may come at any time, or never: a barrier then shows where the stream
// stands, a request whose reply differs in length from every reply still owed. The device answers
// in order, so once the barrier's reply has come, nothing sent before it is owed any more.
Programmer::Settled Programmer::settleOwed(const ChipCommands &chip, const BlockRequest &request, int owed,
                                           BlockReply &result) {
    const bool read = request.into != nullptr;
    link_.KeepSurplus(read ? BlockDataReply : StatusReply);
    const bool drained = drainOwed(read, owed, result);
    // An answer that ends the operation needs nothing proven after it.
    if (!read && refusesWrite(result.status))
        return Settled::Refused;
    if (drained)
        return Settled::Aligned;
    if (link_.Abandoned())
        return Settled::Unproven;
    return barrier(chip, request, result);
}

bool Programmer::drainOwed(bool read, int owed, BlockReply &result) {
    const int n = read ? BlockDataReply : StatusReply;
    const int lengths[] = {n};
    ProgrammerLink::CollectLimits limits;
    limits.deadline = link_.port().Now() + FollowTime(static_cast<std::uint32_t>(owed * (n + 2)));
    if (!read)
        limits.deadline += owed * PageWriteTime;
    const int came = link_
                         .CollectReplies(lengths, n, owed, limits,
                                         [&](int, const std::uint8_t *reply) {
                                             if (!read)
                                                 noteOwedStatus(reply[StatusOffset], result);
                                         })
                         .came;
    qCDebug(lcLink, "owed replies: %d of %d came at once", came, owed);
    if (came < owed)
        return false;
    // Nothing is owed any more: anything else about is noise.
    link_.DiscardInput();
    return true;
}

// Behind block data still owed, the barrier is the deselect, whose status reply is 5 bytes long;
// behind write statuses still owed, a read of the block that holds the page, 37 bytes long, which
// also shows whether the page holds what was written. Should that reply not come, or come spoilt,
// selecting the chip again is the last barrier: its acknowledgement, 4 bytes long, is shorter than
// anything then owed. Only requests the device serves within a selection serve as barriers.
Programmer::Settled Programmer::barrier(const ChipCommands &chip, const BlockRequest &request,
                                        BlockReply &result) {
    const bool read = request.into != nullptr;
    const int owedLength = read ? BlockDataReply : StatusReply;
    const int barrierLength = read ? StatusReply : BlockDataReply;
    const auto base = static_cast<std::uint16_t>(request.address & ~(BlockSize - 1));
    std::array<std::uint8_t, BlockDataReply + 2> readBack{};
    bool readBackCame = false;
    auto take = [&](int n, const std::uint8_t *reply) {
        if (read)
            return;
        if (n == StatusReply) {
            noteOwedStatus(reply[StatusOffset], result);
        } else if (n == BlockDataReply) {
            std::copy_n(reply, n + 2, readBack.begin());
            readBackCame = true;
        }
    };
    auto pageWritten = [&] {
        const std::uint32_t offset = request.address - base;
        const bool written = readBackCame && offset + request.count <= BlockSize &&
                             std::equal(request.written, request.written + request.count,
                                        readBack.begin() + BlockDataOffset + offset);
        qCDebug(lcLink, "the page at 0x%04x %s", request.address,
                written ? "reads back as written" : "is to be written again");
        return written ? Settled::Aligned : Settled::PageUnsure;
    };

    if (read)
        link_.SendSelectChip(0, 0);
    else
        link_.SendReadBlock(chip.readCommand, base);
    const int owedFirst[] = {owedLength};
    if (link_.CollectReplies(owedFirst, barrierLength, 1, barrierLimits(link_.port().Now(), true), take)
            .came == 1) {
        link_.DiscardInput();
        if (!read)
            return refusesWrite(result.status) ? Settled::Refused : pageWritten();
        qCDebug(lcLink, "aligned behind the deselect; selecting the chip again");
        return SelectChip(chip) ? Settled::Aligned : Settled::Unproven;
    }
    if (!read && refusesWrite(result.status))
        return Settled::Refused;
    if (link_.Abandoned())
        return Settled::Unproven;

    qCDebug(lcLink, "no barrier reply; selecting the chip again as the last barrier");
    link_.SendSelectChip(chip.familyCode, chip.addressMode);
    const int owedThen[] = {owedLength, barrierLength};
    const bool aligned =
        link_.CollectReplies(owedThen, AckReply, 1, barrierLimits(link_.port().Now(), false), take).came == 1;
    if (!read && refusesWrite(result.status))
        return Settled::Refused;
    if (!aligned)
        return Settled::Unproven;
    link_.DiscardInput();
    return read ? Settled::Aligned : pageWritten();
}

BlockReply Programmer::ReadBlock(const ChipCommands &chip, std::uint16_t address, std::uint8_t *data) {
    return exchangeBlock(chip, {address, data, nullptr, 0});
}

BlockReply Programmer::WriteBlock(const ChipCommands &chip, std::uint16_t address, const std::uint8_t *data,
                                  std::uint8_t count) {
    return exchangeBlock(chip, {address, nullptr, data, count});
}

void Programmer::Release(ClosingRequest request) {
    link_.ReleaseProgrammer(request);
}

bool Programmer::Abandoned() const {
    return link_.Abandoned();
}
