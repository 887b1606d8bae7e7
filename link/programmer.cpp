#include "programmer.h"

#include "link_trace.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace {

// The protocol's own exchange: the answer at the front of what comes, within a second.
Listening plain(int answer, bool statusInstead = false) {
    Listening listening;
    listening.answer = answer;
    listening.statusInstead = statusInstead;
    return listening;
}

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
Listening barrierListening(int answer, std::initializer_list<int> owed, bool stopAfterNoise) {
    Listening listening;
    listening.sort = true;
    listening.answer = answer;
    std::copy(owed.begin(), owed.end(), listening.owed.begin());
    listening.keepLeft = true;
    listening.wait = ReplyLimit;
    listening.afterLastByte = ReplyLimit;
    listening.longest = Programmer::MaxAttempts * ReplyLimit;
    listening.stopAfterNoise = stopAfterNoise;
    return listening;
}

} // namespace

bool Programmer::Open(PortFailure *failure) {
    return link_.port().Open() || link_.port().SetOpen(true, failure);
}

std::optional<ProgrammerIdentity> Programmer::Identify() {
    const Heard heard = link_.Exchange(Request::Identify(), plain(IdentityReply));
    if (!heard.answered())
        return std::nullopt;
    const auto &reply = heard.answer.bytes;
    return ProgrammerIdentity{reply[2], reply[3], {reply[4], reply[5], reply[6], reply[7]}};
}

bool Programmer::SelectChip(const ChipCommands &chip) {
    return link_.Exchange(Request::SelectChip(chip.familyCode, chip.addressMode), plain(AckReply)).answered();
}

std::optional<std::uint8_t> Programmer::ProtectionStatus() {
    const Heard heard = link_.Exchange(Request::ProtectStatus(), plain(StatusReply));
    if (!heard.answered())
        return std::nullopt;
    return heard.answer.status();
}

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
    const Request blockRequest =
        read ? Request::ReadBlock(chip.readCommand, request.address)
             : Request::WriteBlock(chip.writeCommand, request.address, request.written, request.count);
    BlockReply result;
    owed_ = {blockRequest.ReplyLength(), 0};
    for (int attempt = 1; attempt <= MaxAttempts; ++attempt) {
        result.attempts = attempt;
        if (attempt > 1) {
            qCDebug(lcLink, "block 0x%04x: attempt %d of %d", request.address, attempt, MaxAttempts);
            link_.DiscardInput();
        }
        // A device with no fitting chip answers a block request with a short status reply.
        const Heard heard = link_.Exchange(blockRequest, plain(blockRequest.ReplyLength(), read));
        if (heard.answered()) {
            if (read)
                std::copy_n(heard.answer.bytes.begin() + BlockDataOffset, BlockDataSize, request.into);
            else
                result.status = heard.answer.status();
            result.kind = BlockReply::Kind::Answered;
            if (owed_.count == 0)
                return result;
            switch (settleOwed(chip, request, result)) {
            case Settled::Aligned:
            case Settled::Refused:
                owed_.count = 0;
                return result;
            case Settled::PageUnsure:
                // The page is written again, as a failed attempt would be.
                result.kind = BlockReply::Kind::NoReply;
                owed_.count = 0;
                continue;
            case Settled::Unproven:
                qCDebug(lcLink,
                        "block 0x%04x: the replies owed cannot be told from the ones to come; "
                        "giving up",
                        request.address);
                result.kind = BlockReply::Kind::NoReply;
                owed_.count = 0;
                return result;
            }
        }
        if (heard.ending == Heard::Ending::StatusInstead) {
            result.status = heard.answer.status();
            result.kind = BlockReply::Kind::StatusInstead;
            qCDebug(lcLink, "block 0x%04x: status %u instead of data", request.address, result.status);
            // The operation ends here; what is still owed need not be proven, only kept from the
            // closing exchange where it comes in time.
            if (owed_.count > 0)
                drainOwed(false, result);
            owed_.count = 0;
            return result;
        }
        if (heard.incomplete || !heard.answerAmongNoise)
            ++owed_.count;
    }
    qCDebug(lcLink, "block 0x%04x: no valid reply to %d attempts", request.address, MaxAttempts);
    owed_.count = 0;
    return result;
}

// The replies owed usually come right behind the answer: a device that was slow for a moment
// works through its requests in order. Those are awaited briefly (and a write's examined). What
// does not come by then may come at any time, or never: a barrier then shows where the stream
// stands, a request whose reply differs in length from every reply still owed. The device answers
// in order, so once the barrier's reply has come, nothing sent before it is owed any more.
Programmer::Settled Programmer::settleOwed(const ChipCommands &chip, const BlockRequest &request,
                                           BlockReply &result) {
    const bool read = request.into != nullptr;
    const bool drained = drainOwed(true, result);
    // An answer that ends the operation needs nothing proven after it.
    if (!read && refusesWrite(result.status))
        return Settled::Refused;
    if (drained)
        return Settled::Aligned;
    if (link_.Abandoned())
        return Settled::Unproven;
    return barrier(chip, request, result);
}

// Awaits the owed replies for as long as they take to follow right behind; whether they all came.
// keepLeft: what came behind the answer is the start of them.
bool Programmer::drainOwed(bool keepLeft, BlockReply &result) {
    const int n = owed_.length;
    const bool statuses = n == StatusReply;
    Listening listening;
    listening.sort = true;
    listening.answer = n;
    listening.answers = owed_.count;
    listening.keepLeft = keepLeft;
    listening.wait = FollowTime(static_cast<std::uint32_t>(owed_.count * (n + 2)));
    if (statuses)
        listening.wait += owed_.count * PageWriteTime;
    const Heard heard = link_.Listen(listening);
    if (statuses)
        for (const ReplyFrame &reply : heard.replies)
            noteOwedStatus(reply.status(), result);
    qCDebug(lcLink, "owed replies: %d of %d came at once", heard.answers, owed_.count);
    if (heard.answers < owed_.count)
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
    const int owedLength = owed_.length;
    const auto base = static_cast<std::uint16_t>(request.address & ~(BlockDataSize - 1));
    const Request barrierRequest = read ? Request::Deselect() : Request::ReadBlock(chip.readCommand, base);
    const int barrierLength = barrierRequest.ReplyLength();
    std::optional<ReplyFrame> readBack;
    auto take = [&](const Heard &heard) {
        if (read)
            return;
        for (const ReplyFrame &reply : heard.replies) {
            if (reply.length == StatusReply)
                noteOwedStatus(reply.status(), result);
            else if (reply.length == BlockDataReply)
                readBack = reply;
        }
    };
    auto pageWritten = [&] {
        const std::uint32_t offset = request.address - base;
        const bool written = readBack && offset + request.count <= BlockDataSize &&
                             std::equal(request.written, request.written + request.count,
                                        readBack->bytes.begin() + BlockDataOffset + offset);
        qCDebug(lcLink, "the page at 0x%04x %s", request.address,
                written ? "reads back as written" : "is to be written again");
        return written ? Settled::Aligned : Settled::PageUnsure;
    };

    const Heard behind = link_.Exchange(barrierRequest, barrierListening(barrierLength, {owedLength}, true));
    take(behind);
    if (behind.answered()) {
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
    const Heard last = link_.Exchange(Request::SelectChip(chip.familyCode, chip.addressMode),
                                      barrierListening(AckReply, {owedLength, barrierLength}, false));
    take(last);
    if (!read && refusesWrite(result.status))
        return Settled::Refused;
    if (!last.answered())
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

// The closing request's reply is awaited for the protocol's second and not examined; the port is
// closed whatever came.
void Programmer::Release(ClosingRequest request) {
    if (!link_.port().Open())
        return;
    const Request closing = request == ClosingRequest::Release ? Request::Release() : Request::Deselect();
    link_.Exchange(closing, plain(closing.ReplyLength()));
    link_.port().SetOpen(false);
}

bool Programmer::Abandoned() const {
    return link_.Abandoned();
}
