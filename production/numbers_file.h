#pragma once

#include "journal_file.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

// The numbers file: the truth about which serial number went into which chip. One line for every
// change of a number's state, appended and on the disk before the change is acted on; the last line
// of a number tells its state:
//   pending  claimed for a chip about to be written; left by a run that died, it is uncertain:
//            the chip may carry it, or not
//   used     written into a chip that then verified
//   failed   its chip failed: the number went into no good chip and goes to the next one
// A number is never claimed again after `used`, and a `pending` one only on purpose.
enum class NumberState { Pending, Used, Failed };

QByteArray NumberStateName(NumberState state);

struct NumberRecord {
    std::uint64_t number = 0;
    NumberState state = NumberState::Pending;
    QString station;    // the station that claimed or marked it, "COM2"
    QString programmer; // its programmer's serial number, "001A2B3C"
    QDateTime time;
    QString imageSha256; // of the image the number went into, before it went in
    friend bool operator==(const NumberRecord &, const NumberRecord &) = default;
};

// The first line, which says what the file is and which version of the format it holds.
inline constexpr char NumbersFileHeader[] = "ormis24-numbers\t1";
// One line of the file, with its line feed: number, state, station, programmer, time, SHA-256,
// tab-separated; an empty text is "-", and tabs and line breaks inside one become spaces.
QByteArray FormatNumberLine(const NumberRecord &record);
// One line without its line feed; false when it is not a line of the format (fields past the
// sixth, which a later version of the format may add, are left aside).
bool ParseNumberLine(QByteArrayView line, NumberRecord &record);

enum class NumbersFileError {
    None,
    CannotOpen,      // `systemError` says why
    NotARegularFile, // a device, a pipe, a folder
    InUse,           // another run holds the file alone (re-issuing), or this one must be alone and is not
    NotANumbersFile, // the first line is not the header: some other file
    NewerFormat,     // a version of the format this program does not know (`text`)
    DamagedLine,     // line `line` is no line of the format (`text`)
    Contradiction,   // line `line` gives number `number` a state it cannot have after its last one
                     // (a second `used`, a claim after `used`, a mark without a claim)
    Changed,         // the file became shorter under the run: something else than a run edited it
    CannotRead,      // `systemError`
    CannotWrite,     // `systemError`: the change is not on the disk, nothing may act on it
    NotHeld,         // a mark for number `number`, which this run did not claim
};

struct NumbersFileProblem {
    NumbersFileError error = NumbersFileError::None;
    std::int64_t line = 0;
    int systemError = 0;
    QString text;
    std::uint64_t number = 0;

    explicit operator bool() const { return error != NumbersFileError::None; }
};

// What a run asks of the file: numbers from `start` on, every `step`, none past `limit`.
struct NumberRange {
    std::uint64_t start = 0;
    std::uint64_t step = 1;
    std::uint64_t limit = UINT64_MAX;
    // Hand the uncertain numbers out again, before new ones: for when the operator has made sure
    // that no chip carries them. Only a run alone on the file may.
    bool reissue = false;
};

struct NumberClaim {
    enum class Kind {
        Claimed,   // `number` is pending for the caller, on the disk
        Exhausted, // the next number, `number`, would be past the limit: no chip may be written
        Failed,    // the file could not take the claim: `problem`; no chip may be written
    };
    enum class Origin { New, Reused, Reissued };
    Kind kind = Kind::Failed;
    std::uint64_t number = 0;
    Origin origin = Origin::New; // Claimed: a new number, a failed one again, an uncertain one again
    NumbersFileProblem problem;
};

// The file of one run, shared by all its stations' threads. Every call holds a mutex for the
// threads and the file's appending lock for other processes on the same file, and reads what
// others appended before it decides, so no number is handed out twice, whoever asks.
class NumbersFile {
public:
    NumbersFile() = default;
    NumbersFile(const NumbersFile &) = delete;
    NumbersFile &operator=(const NumbersFile &) = delete;

    // Opens the file, or makes it with its header, and reads it whole. A damaged line refuses the
    // file, with one exception: an unfinished last line, without its line feed, is an append that a
    // power cut or a full disk interrupted before it was on the disk, so before its claim or mark
    // returned; nothing acted on it, and it is cut off (see droppedLine()).
    NumbersFileProblem open(const QString &path, const NumberRange &range);
    void close();

    // The numbers pending when the file was opened, lowest first: uncertain, and skipped unless
    // the range re-issues them.
    const std::vector<std::uint64_t> &uncertain() const { return uncertain_; }
    // The highest number the file knew when it was opened.
    std::optional<std::uint64_t> highestAtOpen() const { return highestAtOpen_; }
    // The unfinished last line cut off at the opening: its number and text; 0 when there was none.
    std::int64_t droppedLine() const { return droppedLine_; }
    const QByteArray &droppedText() const { return droppedText_; }

    // The next number for a chip, pending on the disk when this returns: a failed number first,
    // then, when asked, an uncertain one, then the one after the highest in the file (or the start).
    NumberClaim claim(const QString &station, const QString &programmer, const QString &imageSha256);
    // The number's chip verified: `used`, on the disk when this returns without a problem.
    NumbersFileProblem markUsed(std::uint64_t number, const QString &station, const QString &programmer,
                                const QString &imageSha256);
    // The number's chip failed: `failed`, and the number goes to the next chip.
    NumbersFileProblem markFailed(std::uint64_t number, const QString &station, const QString &programmer,
                                  const QString &imageSha256);

private:
    // Appends the record's state for its number, with the time it reaches the file.
    NumbersFileProblem mark(NumberRecord record);
    // Reads what was appended since the last look; the appending lock is held.
    NumbersFileProblem catchUp(bool opening);
    NumbersFileProblem apply(const NumberRecord &record, std::int64_t line);
    // Appends one line and takes it in; the appending lock is held and the file read to its end.
    NumbersFileProblem append(const NumberRecord &record);
    std::optional<std::uint64_t> nextNumber(NumberClaim::Origin &origin) const;

    std::mutex mutex_;
    JournalFile file_;
    NumberRange range_;
    std::uint64_t readBytes_ = 0; // the whole lines taken in so far
    std::int64_t lines_ = 0;      // and how many
    bool headerSeen_ = false;
    std::unordered_map<std::uint64_t, NumberState> states_;
    std::set<std::uint64_t> failed_;  // last state `failed`: next in line
    std::set<std::uint64_t> reissue_; // uncertain at the opening, to hand out again
    std::set<std::uint64_t> held_;    // claimed by this run and not marked yet
    std::optional<std::uint64_t> highest_;
    std::vector<std::uint64_t> uncertain_;
    std::optional<std::uint64_t> highestAtOpen_;
    std::int64_t droppedLine_ = 0;
    QByteArray droppedText_;
};
