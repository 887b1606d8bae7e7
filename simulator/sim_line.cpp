#include "sim_line.h"

#include <algorithm>

namespace ormis::sim {

namespace {

std::string numberList(const std::set<unsigned> &numbers) {
    std::string list;
    for (const unsigned n : numbers)
        list += (list.empty() ? "" : ",") + std::to_string(n);
    return list;
}

// "<" and two bytes that, with the reply's first bytes behind them, make a frame as long as the
// reply whose checksum is right: the frame's last two bytes are then the reply's bytes at that
// place, and the checksum of the start byte, the two and the bytes between must equal them.
Bytes forgingNoise(const Bytes &reply) {
    const std::size_t length = reply.size();
    if (length < 5)
        return {kStartByte};
    Bytes frame(length);
    frame[0] = kStartByte;
    std::copy(reply.begin(), reply.end() - 3, frame.begin() + 3);
    for (unsigned value = 0; value <= 0xFFFF; ++value) {
        frame[1] = static_cast<std::uint8_t>(value >> 8);
        frame[2] = static_cast<std::uint8_t>(value & 0xFF);
        if (hasValidCrc(frame))
            return {kStartByte, frame[1], frame[2]};
    }
    return {kStartByte};
}

} // namespace

std::vector<std::string> lineFaultOptions(const LineFaults &faults) {
    std::vector<std::string> options;
    auto add = [&](const char *name, const std::string &value) {
        options.emplace_back(name);
        options.push_back(value);
    };
    auto pair = [](unsigned a, unsigned b) { return std::to_string(a) + ":" + std::to_string(b); };
    if (faults.silent)
        options.emplace_back("--silent");
    if (!faults.drop.empty())
        add("--drop", numberList(faults.drop));
    if (!faults.badCrc.empty())
        add("--bad-crc", numberList(faults.badCrc));
    if (!faults.badStart.empty())
        add("--bad-start", numberList(faults.badStart));
    for (const auto &[n, offsets] : faults.flips)
        for (const unsigned offset : offsets)
            add("--flip", pair(n, offset));
    for (const auto &[n, ms] : faults.lateMs)
        add("--late", pair(n, ms));
    for (const auto &[n, bytes] : faults.strayBefore)
        add("--stray", std::to_string(n) + ":" + hexText(bytes));
    if (!faults.forged.empty())
        add("--forge", numberList(faults.forged));
    for (const auto &[n, count] : faults.flood)
        add("--flood", pair(n, count));
    for (const auto &[n, ms] : faults.strayGapMs)
        add("--stray-gap", pair(n, ms));
    for (const auto &[n, cuts] : faults.splits)
        for (const auto &[at, ms] : cuts)
            add("--split", std::to_string(n) + ":" + pair(at, ms));
    if (faults.chunkSize)
        add("--chunk", pair(faults.chunkSize, faults.chunkGapMs));
    if (faults.baud)
        add("--baud", std::to_string(faults.baud));
    if (faults.adapterLatencyMs)
        add("--adapter-latency", std::to_string(faults.adapterLatencyMs));
    if (faults.hangupAfter)
        add("--hangup-after", std::to_string(faults.hangupAfter));
    return options;
}

std::chrono::microseconds LineSchedule::lineTime(std::size_t bytes) const {
    return faults_.baud
               ? std::chrono::microseconds(static_cast<long long>(bytes) * 10 * 1000000 / faults_.baud)
               : std::chrono::microseconds(0);
}

LineSchedule::Fate LineSchedule::reply(unsigned number, std::size_t requestBytes, Bytes reply,
                                       unsigned busyMs, Clock::time_point now, const EventLog &log) {
    const std::string name = "reply " + std::to_string(number);
    if (faults_.hangupAfter == number)
        return Fate::HangUp;
    if (faults_.silent || faults_.drop.count(number)) {
        log("dropped " + name + (faults_.silent ? " (silent)" : ""));
        return Fate::Dropped;
    }
    // Faults that leave a well-formed frame come first, so that a bad checksum on top of them is
    // the inverted checksum of what was actually sent.
    if (const auto flips = faults_.flips.find(number); flips != faults_.flips.end()) {
        if (isBlockDataReply(reply)) {
            for (const unsigned offset : flips->second) {
                reply[kBlockDataOffset + offset] ^= 0x01;
                log("flipped bit in " + name + " at data byte " + std::to_string(offset));
            }
            replaceCrc(reply);
        } else {
            log("no block data to flip in " + name);
        }
    }
    if (faults_.badStart.count(number)) {
        reply[0] = '>';
        replaceCrc(reply);
        log("bad start byte in " + name);
    }
    if (faults_.badCrc.count(number)) {
        reply[reply.size() - 2] ^= 0xFF;
        reply[reply.size() - 1] ^= 0xFF;
        log("bad crc in " + name);
    }

    // The pieces as they go on the line, each with the time it is held back after the one before.
    struct Piece {
        Bytes bytes;
        std::chrono::microseconds gapBefore{0};
        bool replyStart = false;
        std::string event;
    };
    std::vector<Piece> pieces;
    std::size_t lineBytes = reply.size();
    Bytes strayBytes;
    const auto stray = faults_.strayBefore.find(number);
    if (stray != faults_.strayBefore.end())
        strayBytes = stray->second;
    if (faults_.forged.count(number)) {
        const Bytes noise = forgingNoise(reply);
        strayBytes.insert(strayBytes.end(), noise.begin(), noise.end());
        log("forged frame ahead of " + name + ": " + hexText(noise));
    }
    if (!strayBytes.empty()) {
        pieces.push_back({strayBytes, {}, false, "stray before " + name + ": " + hexText(strayBytes)});
        lineBytes += strayBytes.size();
    }
    if (const auto flood = faults_.flood.find(number); flood != faults_.flood.end()) {
        constexpr std::size_t Piece = 32;
        const std::chrono::microseconds pace =
            faults_.baud ? lineTime(Piece) : std::chrono::microseconds(std::chrono::milliseconds(1));
        std::string event = "flood of " + std::to_string(flood->second) + " start bytes before " + name;
        log(event);
        for (std::size_t left = flood->second; left > 0;) {
            const std::size_t count = std::min(left, Piece);
            pieces.push_back({Bytes(count, '<'), pace, false, std::move(event)});
            event.clear();
            left -= count;
        }
    }
    // Where the reply is cut, and how long each cut holds back the rest: a split of this reply, or
    // else the chunks of every reply.
    struct Cut {
        std::size_t at;
        std::chrono::microseconds gap;
        std::string event;
    };
    std::vector<Cut> cuts;
    if (const auto split = faults_.splits.find(number); split != faults_.splits.end()) {
        for (const auto &[at, ms] : split->second) {
            const std::string after = " after " + std::to_string(at) + " bytes";
            if (at >= reply.size()) {
                log("no split in " + name + after + ": it has only " + std::to_string(reply.size()));
                continue;
            }
            cuts.push_back({at, std::chrono::milliseconds(ms), "rest of " + name + after});
            log("split " + name + after + " by " + std::to_string(ms) + " ms");
        }
    } else if (faults_.chunkSize) {
        for (std::size_t at = faults_.chunkSize; at < reply.size(); at += faults_.chunkSize)
            cuts.push_back({at, std::chrono::milliseconds(faults_.chunkGapMs), {}});
    }
    cuts.push_back({reply.size(), {}, {}});
    std::chrono::microseconds gap(0);
    if (const auto strayGap = faults_.strayGapMs.find(number);
        !strayBytes.empty() && strayGap != faults_.strayGapMs.end())
        gap = std::chrono::milliseconds(strayGap->second);
    std::size_t begin = 0;
    std::string event;
    for (Cut &cut : cuts) {
        pieces.push_back({Bytes(reply.begin() + static_cast<std::ptrdiff_t>(begin),
                                reply.begin() + static_cast<std::ptrdiff_t>(cut.at)),
                          gap, begin == 0, std::move(event)});
        begin = cut.at;
        gap = cut.gap;
        event = std::move(cut.event);
    }

    auto delay = std::chrono::microseconds(std::chrono::milliseconds(busyMs));
    if (const auto late = faults_.lateMs.find(number); late != faults_.lateMs.end()) {
        delay += std::chrono::milliseconds(late->second);
        log("late " + name + " by " + std::to_string(late->second) + " ms");
    }
    // On a real line the request was still arriving during its own line time, and the reply needs
    // its line time before its last byte is in. A reply may start only when the one before it has
    // left the line: a device that is late still owes its answer, and the next answer comes after it.
    const std::chrono::microseconds ownLine = lineTime(lineBytes);
    Clock::time_point at = std::max(now + lineTime(requestBytes) + ownLine + delay, lineFree_ + ownLine);
    const auto latency = std::chrono::milliseconds(faults_.adapterLatencyMs);
    for (Piece &piece : pieces) {
        at += piece.gapBefore;
        Delivery delivery{at + latency, std::move(piece.bytes), std::move(piece.event), {}};
        if (piece.replyStart)
            delivery.reply = reply;
        coming_.push_back(std::move(delivery));
    }
    lineFree_ = at;
    return Fate::Sent;
}

std::optional<LineSchedule::Clock::time_point> LineSchedule::nextDue() const {
    if (coming_.empty())
        return std::nullopt;
    return coming_.front().at;
}

std::optional<Delivery> LineSchedule::takeDue(Clock::time_point now) {
    if (coming_.empty() || coming_.front().at > now)
        return std::nullopt;
    Delivery due = std::move(coming_.front());
    coming_.pop_front();
    return due;
}

} // namespace ormis::sim
