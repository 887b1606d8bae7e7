// One run of the reliability campaign, drawn from its seed: the chip, the data file, the command
// and the faults the simulated programmer plays. Everything here follows from (campaign seed, run
// number) alone, so that any run can be replayed by itself.
#pragma once

#include "catalogue/chip_catalogue.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

enum class SoakCommand { Write, WriteNoVerify, Read, ReadTwice, CompareSame, CompareDiffer };

// The hard combinations of faults a share of the runs draws on purpose (PatternShare): replies
// more than the one-second limit late side by side with another fault, where the program must
// keep apart the replies it is still owed from the answers to its next requests. The independent
// draw of single faults almost never puts two of them next to each other.
enum class Pattern {
    None,
    LateTwo,     // two adjacent replies 1.0 to 2.5 s late
    LateThree,   // three adjacent replies 1.0 to 2.5 s late
    LateDrop,    // a reply 1.0 to 2.5 s late, one of the next five replies lost
    LateSplit,   // a reply 1.0 to 2.5 s late, it or one next to it split
    LateBadCrc,  // a reply 1.0 to 2.5 s late, it or one next to it with a bad checksum
    StraySelect, // one stray start byte ahead of a select's acknowledgement
    LateSeam,    // a write's closing deselect answered 1.0 to 3.0 s late, into the verify's select
    Forged,      // noise that, with the head of the reply behind it, makes a frame with a right checksum
    DropThree,   // a block's first reply lost, then the two replies after its repeat's (its barrier's)
};

// The share of runs that draw one of the patterns. A pattern run waits out two or three replies
// of over a second each and takes about three times as long as a run of the independent draw, so
// an eighth of the runs gives the patterns some 30 % of the campaign's time and leaves the wide
// draw of everything else the rest; the short campaign of the tests stays about a minute.
inline constexpr double PatternShare = 0.125;

// The rows of the campaign's table; a run with several faults counts in each of their rows. A
// pattern run counts in its pattern's row, not in those of the faults it is made of.
enum class FaultKind {
    None,
    Silent,
    Drop,
    BadCrc,
    BadStart,
    Late,
    LateTwo,
    LateThree,
    LateDrop,
    LateSplit,
    LateBadCrc,
    StraySelect,
    LateSeam,
    Forged,
    DropThree,
    Stray,
    Split,
    Flip,
    HangUp,
    Empty,
    OtherFamily,
    Protected,
    WriteError,
    Interrupt,
    FileFault,
    MissingPort,
};

// Faults of the data file itself, the only cause exit status 3 may have.
enum class FileFault { None, Missing, BadHex, NoFolder };

// One exchange the program is to have with the device, as a run without faults has it.
struct PlannedRequest {
    enum class Kind { Select, Protect, ReadBlock, WriteBlock, Deselect };
    Kind kind = Kind::Select;
    std::uint32_t address = 0;
    std::uint32_t count = 0;
};
// From a select to its deselect: one operation on the device.
using PlannedPhase = QList<PlannedRequest>;

struct SoakPlan {
    std::uint64_t campaignSeed = 0;
    int run = 0;

    ChipPosition chip;                     // selected with -c
    bool emptySocket = false;              // the simulator's socket is empty
    std::optional<ChipPosition> otherChip; // a chip of another family sits in the socket
    bool protectedChip = false;            // a write-protected 93S in the socket
    QByteArray chipContent;                // the socket's chip at power-on, its whole capacity

    QString fileName;              // relative to the run's folder
    QString formatOption;          // "hex" or "bin" for -f, or empty: the name decides
    bool hex = false;              // the file is, and is read and written as, Intel HEX
    bool fileExists = false;       // the file is there before the run
    QByteArray fileBytes;          // its bytes on disk before the run
    QByteArray image;              // write, compare: the image the file gives, from address 0
    std::uint32_t imageLength = 0; // one past the highest address the file's data reaches
    FileFault fileFault = FileFault::None;
    bool missingPort = false; // -p names a device that is not there

    SoakCommand command = SoakCommand::Read;
    bool json = false;
    Pattern pattern = Pattern::None;

    // The line itself, fault or not: paced at 115200 baud, so that every reply arrives on its own
    // as on a real line, and a USB adapter's latency timer on top.
    bool paced = false;
    unsigned adapterLatencyMs = 0;

    // The simulator's line faults; request numbers count every valid request from 1.
    bool silent = false;
    std::set<unsigned> drops;
    std::set<unsigned> badCrc;
    std::set<unsigned> badStart;
    std::map<unsigned, unsigned> lateMs;
    std::map<unsigned, QByteArray> stray;
    std::set<unsigned> forged;
    std::map<unsigned, std::pair<unsigned, unsigned>> splits; // request: bytes before the cut, ms
    std::map<unsigned, unsigned> flips;                       // request: data byte offset
    unsigned hangUpAfter = 0;
    std::set<unsigned> writeErrors; // write requests, counted by the device from 1

    // Ctrl-C to ormis24-cli: once the simulator has logged this many requests, or this many
    // milliseconds after it was started.
    int interruptAfterRequest = 0;
    int interruptAfterMs = -1;

    bool interrupts() const { return interruptAfterRequest > 0 || interruptAfterMs >= 0; }
    std::uint32_t capacity() const;
    std::uint32_t pageSize() const;
    // The bytes write and compare cover from address 0.
    std::uint32_t extent() const;
    bool reads() const { return command == SoakCommand::Read || command == SoakCommand::ReadTwice; }
    bool writes() const { return command == SoakCommand::Write || command == SoakCommand::WriteNoVerify; }
    // What a run without any fault sends: nothing when the program is not to reach the device.
    QList<PlannedPhase> phases() const;
    int plannedRequests() const;

    QStringList simulatorArguments() const; // without --memory, --log and --dump
    QStringList cliArguments(const QString &port) const;
    QList<FaultKind> kinds() const;
    // Every reply the device sends arrives whole and right within 3 s of its request (late, split,
    // behind noise), at least one of them not as it should, and nothing else stops the run: a run
    // that must end as a run without faults of the line would.
    bool everyReplyArrives() const;
    // How late the replies to the selects that begin the operations come (late, split and the
    // adapter's latency), at most: request 1, and a write's verify's where nothing before it was
    // asked again.
    unsigned openingSelectsDelayMs() const;
    QString commandLabel() const;
    QString describe() const;
};

// The seed of run `run` of the campaign with seed `campaignSeed`.
std::uint64_t RunSeed(std::uint64_t campaignSeed, int run);
SoakPlan MakePlan(std::uint64_t campaignSeed, int run);

QString FaultKindName(FaultKind kind);
bool IsPatternKind(FaultKind kind);
inline constexpr int FaultKindCount = static_cast<int>(FaultKind::MissingPort) + 1;
inline constexpr int SoakCommandCount = static_cast<int>(SoakCommand::CompareDiffer) + 1;
QString SoakCommandName(SoakCommand command);

// Intel HEX as the program writes it: 16 data bytes a record from address 0, CR LF, upper case,
// then the end record.
QByteArray HexOf(const QByteArray &bytes);
