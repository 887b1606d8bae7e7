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

void noteOwedStatuses(const std::vector<ReplyFrame> &replies, BlockReply &result) {
    for (const ReplyFrame &reply : replies)
        if (reply.length == StatusReply)
            noteOwedStatus(reply.status(), result);
}

bool sameFrame(const ReplyFrame &a, const ReplyFrame &b) {
    return a.length == b.length &&
           std::equal(a.bytes.begin(), a.bytes.begin() + a.length + 2, b.bytes.begin());
}

} // namespace

// Each operation starts here. What it hears is its own; replies owed so long ago that the attempt
// rule would have given them up are not waited for any more.
bool Programmer::Open(PortFailure *failure) {
    heard_ = false;
    closingSent_ = false;
    const ComPort::Clock::time_point now = link_.port().Now();
    std::erase_if(owed_,
                  [&](const OwedReply &reply) { return reply.sentAt + LateHorizon + ReplyLimit < now; });
    return link_.port().Open() || link_.port().SetOpen(true, failure);
}

Heard Programmer::exchange(const Request &request, const Listening &listening) {
    Heard heard = link_.Exchange(request, listening);
    noteHeard(heard);
    return heard;
}

void Programmer::noteHeard(const Heard &heard) {
    if (heard.received == 0)
        return;
    heard_ = true;
    lastHeard_ = link_.port().Now();
}

bool Programmer::lineAlive(ComPort::Clock::time_point now) const {
    return heard_ || (lastHeard_ && now - *lastHeard_ < LateHorizon);
}

void Programmer::owe(int length, const std::vector<ComPort::Clock::time_point> &sentAt) {
    for (const ComPort::Clock::time_point at : sentAt)
        owed_.push_back({length, at});
}

// Owed replies that came, each taking the place of the oldest owed of its length.
void Programmer::came(const std::vector<ReplyFrame> &replies) {
    for (const ReplyFrame &reply : replies) {
        const auto owed = std::find_if(owed_.begin(), owed_.end(),
                                       [&](const OwedReply &o) { return o.length == reply.length; });
        if (owed != owed_.end())
            owed_.erase(owed);
    }
}

// With nothing owed, the protocol's own wait. With replies owed for earlier exchanges, they may come
// ahead of the answer, any of them or none: the listening sorts them out, and it holds on until the
// last of them could have come, for the answer cannot come before them.
Listening Programmer::listeningFor(int answer, bool statusInstead) const {
    Listening listening = plain(answer, statusInstead);
    ComPort::Clock::time_point lastSent{};
    std::uint32_t bytes = 0;
    std::size_t kinds = 0;
    for (const OwedReply &reply : owed_) {
        if (std::find(listening.owed.begin(), listening.owed.begin() + kinds, reply.length) ==
                listening.owed.begin() + kinds &&
            kinds < listening.owed.size())
            listening.owed[kinds++] = reply.length;
        ++listening.owedReplies;
        bytes += static_cast<std::uint32_t>(reply.length + 2);
        lastSent = std::max(lastSent, reply.sentAt);
    }
    if (listening.owedReplies == 0)
        return listening;
    listening.sort = true;
    listening.keepLeft = true;
    listening.afterLastByte = ReplyLimit;
    listening.longest = MaxAttempts * ReplyLimit;
    listening.stopAfterNoise = true;
    listening.owedBy = lastSent + LateHorizon + FollowTime(bytes);
    return listening;
}

// The attempt rule, for any request. A try owes its reply when it ran out of time, and also when
// bad bytes ended its wait without the reply among them: noise on the line can fill the wait on
// its own, and the reply that follows it would otherwise answer the repeat, the repeat's the next
// request, and so on, every reply one request out of step. What is left of a bad reply must not
// head the next try: the input is dropped before every repeat that waits the protocol's own way.
//
// A reply with bytes right behind it is suspect when nothing is owed, or when those bytes begin no
// reply: noise and the head of the real reply can make a frame with a right checksum, the rest of
// the real reply then following it. It is asked again, and taken when two answers agree or the
// answer to the repeat comes clean.
Programmer::Asked Programmer::ask(const Request &request, const Asking &how) {
    const int n = request.ReplyLength();
    Asked asked;
    // Acknowledgements still owed for earlier selects answer this one as well as its own would.
    auto takeOwedAcks = [&] {
        if (n != AckReply)
            return;
        for (const OwedReply &reply : owed_)
            if (reply.length == AckReply)
                asked.owedOwn.push_back(reply.sentAt);
        std::erase_if(owed_, [](const OwedReply &reply) { return reply.length == AckReply; });
    };
    takeOwedAcks();
    std::optional<ReplyFrame> suspect;
    // Every try's request, in order: no allocation on a clean line.
    std::array<ComPort::Clock::time_point, MaxAttempts> sent{};
    std::size_t tries = 0;
    for (int attempt = how.firstAttempt; attempt <= MaxAttempts; ++attempt) {
        asked.attempts = attempt;
        const Listening listening = listeningFor(n, how.statusInstead);
        if (attempt > how.firstAttempt) {
            qCDebug(lcLink, "request 0x%02x: attempt %d of %d", request.Payload()[0], attempt, MaxAttempts);
            if (!listening.sort)
                link_.DiscardInput();
        }
        const ComPort::Clock::time_point sentAt = link_.port().Now();
        sent[tries++] = sentAt;
        const Heard heard = exchange(request, listening);
        for (const ReplyFrame &reply : heard.replies)
            if (reply.length != n)
                asked.owedCame.push_back(reply);
        if (heard.answered() || heard.ending == Heard::Ending::StatusInstead) {
            // Everything owed from before the first try came ahead of the answer, or never will.
            // What went out since (the deselect after a silent first try) may still be on its way
            // behind it: the answer may be the reply to the first try.
            std::erase_if(owed_, [&](const OwedReply &reply) { return reply.sentAt <= sent[0]; });
            // Replies owed for earlier tries may stand right behind the answer, each from its start
            // byte on; bytes that begin no reply are the rest of another frame.
            const bool bytesBehind = heard.left > 0 && (asked.owedOwn.empty() || !heard.replyBehind);
            if (heard.answered() && !listening.sort && bytesBehind &&
                !(suspect && sameFrame(*suspect, heard.answer))) {
                qCDebug(lcLink,
                        "a reply with %u bytes right behind it that no owed reply explains: asked again",
                        heard.left);
                suspect = heard.answer;
                continue;
            }
            // Which try the answer is the reply to, nobody can tell: what is still owed may be the
            // replies to the latest tries, which may come the latest.
            const std::size_t owed = std::min(asked.owedOwn.size(), tries);
            std::copy(sent.begin() + static_cast<std::ptrdiff_t>(tries - owed),
                      sent.begin() + static_cast<std::ptrdiff_t>(tries), asked.owedOwn.begin());
            asked.ending = heard.ending;
            asked.answer = heard.answer;
            return asked;
        }
        came(heard.replies);
        asked.ending = heard.ending;
        if (heard.ending == Heard::Ending::Abandoned || heard.ending == Heard::Ending::PortLost)
            break;
        if (listening.sort || heard.incomplete || !heard.answerAmongNoise)
            asked.owedOwn.push_back(sentAt);
        if (how.select && attempt == how.firstAttempt && !lineAlive(sentAt) &&
            heard.ending == Heard::Ending::Quiet) {
            // Nothing at all has come back since the operation began, nor moments before it: no
            // programmer may be there, or one slow to answer its first request. The deselect the operation
            // would close with goes out now, with the second the closing exchange always has; the select's
            // reply, should it come meanwhile, comes ahead of the deselect's. Only when nothing comes then
            // either is the line silent, and the operation ends as soon as it always did.
            owe(n, asked.owedOwn);
            asked.owedOwn.clear();
            qCDebug(lcLink, "nothing came back: the deselect, in case the programmer is slow to answer");
            Listening closing = listeningFor(StatusReply, false);
            closing.owedBy = {};
            const ComPort::Clock::time_point closingSentAt = link_.port().Now();
            const Heard deselected = exchange(Request::Deselect(), closing);
            if (!lineAlive(closingSentAt)) {
                owe(StatusReply, {closingSentAt});
                asked.silent = true;
                closingSent_ = true;
                return asked;
            }
            if (deselected.answered()) {
                owed_.clear();
            } else {
                came(deselected.replies);
                owe(StatusReply, {closingSentAt});
            }
            takeOwedAcks();
        }
    }
    if (asked.ending == Heard::Ending::Answered)
        asked.ending = Heard::Ending::Spoilt;
    return asked;
}

std::optional<ProgrammerIdentity> Programmer::Identify() {
    const Asked asked = ask(Request::Identify(), {.firstAttempt = MaxAttempts});
    if (!asked.answered()) {
        owe(IdentityReply, asked.owedOwn);
        return std::nullopt;
    }
    const auto &reply = asked.answer.bytes;
    return ProgrammerIdentity{reply[2], reply[3], {reply[4], reply[5], reply[6], reply[7]}};
}

bool Programmer::SelectChip(const ChipCommands &chip) {
    const Asked asked = ask(Request::SelectChip(chip.familyCode, chip.addressMode), {.select = true});
    if (!asked.answered()) {
        if (!asked.silent)
            owe(AckReply, asked.owedOwn);
        return false;
    }
    // The deselect that went out after a silent first try may still owe its status behind the
    // answer: the statuses to come (the protection query's, the pages') must not be taken for it.
    // It is awaited, and where it does not come, the select again, whose acknowledgement is
    // shorter, shows where the stream stands.
    BlockReply unused;
    const bool settled = owed_.empty() || drainOwed(true, unused);
    owe(AckReply, asked.owedOwn);
    return settled || SelectChip(chip);
}

std::optional<std::uint8_t> Programmer::ProtectionStatus(const ChipCommands &chip) {
    const Asked asked = ask(Request::ProtectStatus(), {});
    owe(StatusReply, asked.owedOwn);
    if (!asked.answered())
        return std::nullopt;
    // The pages' statuses must not be taken for the ones still owed: they are awaited, and where they
    // do not come, the select, whose acknowledgement is shorter, shows where the stream stands.
    BlockReply unused;
    if (!owed_.empty() && !drainOwed(true, unused) && !SelectChip(chip))
        return std::nullopt;
    return asked.answer.status();
}

// Whatever answers a block's attempts answers that block: the line was aligned when its first
// request went out. Before the next block, every reply still owed must be accounted for
// (settleOwed).
BlockReply Programmer::exchangeBlock(const ChipCommands &chip, const BlockRequest &request) {
    const bool read = request.into != nullptr;
    const Request blockRequest =
        read ? Request::ReadBlock(chip.readCommand, request.address)
             : Request::WriteBlock(chip.writeCommand, request.address, request.written, request.count);
    const int n = blockRequest.ReplyLength();
    BlockReply result;
    Asking how{.statusInstead = read};
    for (;;) {
        const Asked asked = ask(blockRequest, how);
        result.attempts = asked.attempts;
        if (asked.ending == Heard::Ending::StatusInstead) {
            // A device with no fitting chip answers a block request with a short status reply. The
            // operation ends here; what is still owed need not be proven, only kept from the
            // closing exchange where it comes in time.
            result.status = asked.answer.status();
            result.kind = BlockReply::Kind::StatusInstead;
            qCDebug(lcLink, "block 0x%04x: status %u instead of data", request.address, result.status);
            owe(n, asked.owedOwn);
            if (!owed_.empty())
                drainOwed(false, result);
            return result;
        }
        if (!asked.answered()) {
            qCDebug(lcLink, "block 0x%04x: no valid reply to %d attempts", request.address, asked.attempts);
            owe(n, asked.owedOwn);
            result.kind = BlockReply::Kind::NoReply;
            return result;
        }
        if (read)
            std::copy_n(asked.answer.bytes.begin() + BlockDataOffset, BlockDataSize, request.into);
        else
            result.status = asked.answer.status();
        result.kind = BlockReply::Kind::Answered;
        if (asked.owedOwn.empty())
            return result;
        owe(n, asked.owedOwn);
        switch (settleOwed(chip, request, result)) {
        case Settled::Aligned:
        case Settled::Refused:
            return result;
        case Settled::PageUnsure:
            // The page is written again, as a failed attempt would be.
            result.kind = BlockReply::Kind::NoReply;
            how.firstAttempt = asked.attempts + 1;
            if (how.firstAttempt > MaxAttempts)
                return result;
            continue;
        case Settled::Unproven:
            qCDebug(lcLink, "block 0x%04x: the replies owed cannot be told from the ones to come; giving up",
                    request.address);
            result.kind = BlockReply::Kind::NoReply;
            return result;
        }
    }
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

// Awaits the replies owed, all of one length, for as long as they take to follow right behind;
// whether they all came. keepLeft: what came behind the answer is the start of them.
bool Programmer::drainOwed(bool keepLeft, BlockReply &result) {
    const int n = owed_.front().length;
    const auto count = static_cast<int>(owed_.size());
    const bool statuses = n == StatusReply;
    Listening listening;
    listening.sort = true;
    listening.answer = n;
    listening.answers = count;
    listening.keepLeft = keepLeft;
    listening.wait = FollowTime(static_cast<std::uint32_t>(count * (n + 2)));
    if (statuses)
        listening.wait += count * PageWriteTime;
    Heard heard = link_.Listen(listening);
    noteHeard(heard);
    if (statuses)
        noteOwedStatuses(heard.replies, result);
    qCDebug(lcLink, "owed replies: %d of %d came at once", heard.answers, count);
    came(heard.replies);
    if (heard.answers < count)
        return false;
    // Nothing is owed any more: anything else about is noise.
    owed_.clear();
    link_.DiscardInput();
    return true;
}

// Behind block data still owed, the barrier is the deselect, whose status reply is 5 bytes long;
// behind write statuses still owed, a read of the block that holds the page, 37 bytes long, which
// also shows whether the page holds what was written. It is asked like any request, and each try
// waits until everything owed ahead of it could have come. Only requests the device serves within
// a selection serve as barriers.
Programmer::Settled Programmer::barrier(const ChipCommands &chip, const BlockRequest &request,
                                        BlockReply &result) {
    const bool read = request.into != nullptr;
    const auto base = static_cast<std::uint16_t>(request.address & ~(BlockDataSize - 1));
    const Request barrierRequest = read ? Request::Deselect() : Request::ReadBlock(chip.readCommand, base);
    const Asked asked = ask(barrierRequest, {});
    if (!read)
        noteOwedStatuses(asked.owedCame, result);
    owe(barrierRequest.ReplyLength(), asked.owedOwn);
    if (!read && refusesWrite(result.status))
        return Settled::Refused;
    if (!asked.answered())
        return Settled::Unproven;
    if (asked.owedOwn.empty())
        link_.DiscardInput();
    if (read) {
        qCDebug(lcLink, "aligned behind the deselect; selecting the chip again");
        return SelectChip(chip) ? Settled::Aligned : Settled::Unproven;
    }
    const std::uint32_t offset = request.address - base;
    const bool written = offset + request.count <= BlockDataSize &&
                         std::equal(request.written, request.written + request.count,
                                    asked.answer.bytes.begin() + BlockDataOffset + offset);
    qCDebug(lcLink, "the page at 0x%04x %s", request.address,
            written ? "reads back as written" : "is to be written again");
    return written ? Settled::Aligned : Settled::PageUnsure;
}

BlockReply Programmer::ReadBlock(const ChipCommands &chip, std::uint16_t address, std::uint8_t *data) {
    return exchangeBlock(chip, {address, data, nullptr, 0});
}

BlockReply Programmer::WriteBlock(const ChipCommands &chip, std::uint16_t address, const std::uint8_t *data,
                                  std::uint8_t count) {
    return exchangeBlock(chip, {address, nullptr, data, count});
}

// The closing request's reply is awaited the protocol's own way, for its second, and not examined;
// the port is closed whatever came. Unless it came with nothing owed ahead of it, which alone proves
// it, the next operation is owed it.
void Programmer::Release(ClosingRequest request) {
    if (!link_.port().Open())
        return;
    if (!std::exchange(closingSent_, false)) {
        const Request closing = request == ClosingRequest::Release ? Request::Release() : Request::Deselect();
        const ComPort::Clock::time_point sentAt = link_.port().Now();
        const bool proven = exchange(closing, plain(closing.ReplyLength())).answered() && owed_.empty();
        if (!proven)
            owe(closing.ReplyLength(), {sentAt});
    }
    link_.port().SetOpen(false);
}

bool Programmer::Abandoned() const {
    return link_.Abandoned();
}
