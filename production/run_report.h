#pragma once

#include "operations/operation_result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// The record of a production run: what each station and the bench made of their chips. A run
// builds it chip by chip; the log of one or more runs builds the same (log_reader.h).

// Why a chip did not pass, as a bench sorts its rejects.
enum class ChipFailure {
    EmptySocket,    // no chip, or one of another type
    NoConnection,   // the programmer did not answer, or its port failed
    RefusedPage,    // the chip refused writing a page, or is write-protected
    VerifyMismatch, // it took the data but reads back other bytes
    FileError,      // a file failed: the data file, or the numbers file after the chip was written
    Interrupted,    // stopped by Ctrl-C or SIGTERM: no fault of the chip or the bench
    Other,
};
inline constexpr std::size_t ChipFailureKinds = 7;
// The name in JSON and CSV: "empty_socket", "no_connection", ...
QByteArray ChipFailureName(ChipFailure failure);
// What an operation's outcome means for its chip: nothing for a pass.
std::optional<ChipFailure> ChipFailureOf(OperationOutcome outcome);
// The same from the word the log and --json give the outcome ("done", "no-chip", ...): nothing for
// "done"; a word this program does not know is Other.
std::optional<ChipFailure> ChipFailureOfWord(QByteArrayView word);

struct ChipRecord {
    QString station;    // the port as named: "COM2"
    QString programmer; // its serial number, "001A2B3C"; empty when unknown
    QDateTime started;  // invalid when unknown
    QDateTime ended;
    std::optional<ChipFailure> failure;        // none: passed
    std::optional<std::uint64_t> serialNumber; // the number the chip got, or was to get
    QString imageSha256;                       // the image written, before any number went in
};

// A pause longer than this between two chips of a station is not working time: lunch, the night,
// another day's log.
inline constexpr qint64 ReportPauseSeconds = 600;

struct ReportFigures {
    QString station; // empty for the total
    QString programmer;
    int tried = 0;
    int passed = 0;
    std::array<int, ChipFailureKinds> failures{};
    double workingSeconds = 0;
    std::optional<std::uint64_t> firstNumber; // the lowest and highest number a passed chip got
    std::optional<std::uint64_t> lastNumber;
    QStringList imageSha256; // every image written, in the order first seen
    QDateTime firstTime;     // the first chip's end and the last one's
    QDateTime lastTime;

    int failed() const {
        return tried - passed - failures[static_cast<std::size_t>(ChipFailure::Interrupted)];
    }
    int failedWith(ChipFailure failure) const { return failures[static_cast<std::size_t>(failure)]; }
    // Passed among the chips that ended by themselves, interrupted ones left out; none without any.
    std::optional<double> yield() const;
    // Chips tried per hour of working time; none without working time.
    std::optional<double> chipsPerHour() const;
};

class RunReport {
public:
    void add(const ChipRecord &chip);
    bool isEmpty() const { return chips_.empty(); }
    // One for each station (port and programmer), in the order they first appear.
    std::vector<ReportFigures> stations() const;
    ReportFigures total() const;

private:
    std::vector<ChipRecord> chips_;
};

// The report as one JSON object: {"stations": [...], "total": {...}}, no line feed.
QByteArray ReportJson(const RunReport &report);
// The report as CSV (RFC 4180): a header row, a row per station, then the total's.
QByteArray ReportCsv(const RunReport &report);
// The report as the log's last line: time, "report", the JSON object, with its line feed.
QByteArray ReportLogLine(const RunReport &report, const QDateTime &time);
