#pragma once

#include "run_report.h"

#include "image/file_reason.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// The log ormis24-cli appends to with --log: a line per chip, tab-separated:
//   time, command, programmer's serial number, "PORT (device)", chip, file, SHA-256 of the bytes
//   written, result
// and after those eight, in later versions, fields of the form key=value, in any order; a reader
// leaves aside keys it does not know, and a line without them is read as before:
//   serial-number=N  the number the chip got (or, failed, was to get)
//   image=SHA-256    the image before the number went in (the seventh field then differs chip by chip)
//   seconds=S.SSS    how long the chip took, write and read-back
// A line whose seventh field is "-" ended a station outside a chip (no answer to its
// identification, the socket probe failed, Ctrl-C while it waited): no chip. A line whose command
// is "report" holds a run's report (time, "report", the JSON object) and is read as nothing.
struct LogLine {
    QDateTime time;
    QString command;
    QString programmer;
    QString port; // as named, "COM2"
    QString device;
    QString chip;
    QString file;
    QString bytesSha256;
    QString result;
    std::optional<std::uint64_t> serialNumber;
    QString imageSha256;
    std::optional<double> seconds;

    bool isChip() const { return !bytesSha256.isEmpty(); }
    // The chip the line tells of, as the report counts it.
    ChipRecord chipRecord() const;
};

// One line without its line feed; false when it is not a line of the log. `report` set for a
// report line, which holds nothing more.
bool ParseLogLine(QByteArrayView line, LogLine &parsed, bool &report);

struct LogProblem {
    enum class Kind { None, CannotOpen, DamagedLine };
    Kind kind = Kind::None;
    QString file;
    std::int64_t line = 0;
    FileOpenFailure failure = FileOpenFailure::Unknown; // CannotOpen: why
    QString text;                                       // DamagedLine: the line
    explicit operator bool() const { return kind != Kind::None; }
};

struct LogReading {
    RunReport report;
    LogProblem problem;
    // Unfinished last lines, left by a power cut in the middle of a write: file and line, read as
    // nothing.
    std::vector<std::pair<QString, std::int64_t>> unfinished;
    int chips = 0; // chip lines of `write` taken in
};

// Adds the chips of `write` lines in `text` (a log's content) to `reading`; the other commands'
// lines are no production and left aside. False at the first damaged line.
bool ReadLogText(QByteArrayView text, const QString &file, LogReading &reading);
// Reads the logs, several benches or days at once, into one report.
LogReading ReadLogs(const QStringList &files);
