// The serial line between the device and the PC, and what goes wrong on it: one description of
// its faults, and the one engine that puts each reply on the line when and as the faults say. The
// simulator plays it on a pseudo-terminal in real time, the tests' port in memory on a clock of
// its own.
#pragma once

#include "sim_protocol.h"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ormis::sim {

// Faults of the line; N counts every complete, valid request the device received, from 1.
struct LineFaults {
    bool silent = false;                          // no reply at all
    std::set<unsigned> drop;                      // no reply to request N
    std::set<unsigned> badCrc;                    // reply N with both checksum bytes inverted
    std::set<unsigned> badStart;                  // reply N starting with '>', its checksum right
    std::map<unsigned, std::set<unsigned>> flips; // reply N: offsets in its block data, a bit flipped
    std::map<unsigned, unsigned> lateMs;          // reply N that many ms late
    std::map<unsigned, Bytes> strayBefore;        // bytes just before reply N
    // Three bytes just before reply N, chosen so that they and the reply's head make a frame of the
    // reply's length with a right checksum: noise that forges a reply. The reply's last three
    // bytes follow right behind it.
    std::set<unsigned> forged;
    // That many start bytes ahead of reply N, streaming in 32-byte pieces at the line's pace (1 ms
    // apart on an unpaced line): a line stuck sending, which never goes quiet while it lasts.
    std::map<unsigned, unsigned> flood;
    std::map<unsigned, unsigned> strayGapMs;                 // reply N that long after its stray bytes
    std::map<unsigned, std::map<unsigned, unsigned>> splits; // reply N: bytes before a cut, its ms
    unsigned chunkSize = 0;                                  // 0: every reply in one piece
    unsigned chunkGapMs = 0;
    unsigned baud = 0;             // 0: no pacing, replies as fast as the other side takes them
    unsigned adapterLatencyMs = 0; // a USB adapter's latency timer on the PC's side
    unsigned hangupAfter = 0;      // the line goes away after request N, unanswered
};

// The ormis24-sim options that give these faults, as its command line takes them.
std::vector<std::string> lineFaultOptions(const LineFaults &faults);

// One piece of a reply, due at the PC's side of the line.
struct Delivery {
    std::chrono::steady_clock::time_point at;
    Bytes bytes;
    std::string event; // said as it is handed over; empty for none
    Bytes reply;       // the whole reply as it went on the line, on the piece that starts it
};

class LineSchedule {
public:
    using Clock = std::chrono::steady_clock;
    using EventLog = std::function<void(const std::string &)>;

    explicit LineSchedule(LineFaults faults) : faults_(std::move(faults)) {}

    enum class Fate {
        Sent,    // the reply is on its way, in the pieces takeDue() hands out
        Dropped, // no reply goes out
        HangUp,  // the line goes away now
    };
    // The device answers request `number` (`requestBytes` long on the line, whole at `now`) with
    // `reply`, `busyMs` after it. What the faults did to it is told to `log`.
    Fate reply(unsigned number, std::size_t requestBytes, Bytes reply, unsigned busyMs, Clock::time_point now,
               const EventLog &log);
    // When the next piece is due; nothing when none is on its way.
    std::optional<Clock::time_point> nextDue() const;
    // The next piece, once it is due at `now`.
    std::optional<Delivery> takeDue(Clock::time_point now);
    // Everything on its way is lost with the line.
    void clear() { coming_.clear(); }

private:
    std::chrono::microseconds lineTime(std::size_t bytes) const;

    LineFaults faults_;
    std::deque<Delivery> coming_;
    Clock::time_point lineFree_{}; // when the last reply has left the line
};

} // namespace ormis::sim
