#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <vector>

// What the benchmark measures: one chip operation on one simulated chip, on a line paced at
// 115200 baud or on a pseudo-terminal left as fast as it goes. BareRead and BareWrite send the
// frames of a Read and of a Write from a plain poll() loop, without Qt and without the program:
// what is left beyond the line time there belongs to the machine, its pseudo-terminals and the
// simulator, not to the program. Each of the program's cases is judged against the bare loop
// that sends its frames on the same chip, run in turn with it so that both see the same machine.
enum class Operation { Write, Read, Compare, BareRead, BareWrite };

struct BenchCase {
    const char *key;   // names the case to a worker process
    const char *title; // the row of the table
    Operation operation;
    int family; // selector positions, as the user picks them
    int size;
    const char *simChip; // the same chip for ormis24-sim --chip
    bool paced;
    const char *reference = nullptr;  // the key of the bare case it is judged against; none: reported only
    int adapterLatencyMs = 0;         // ormis24-sim --adapter-latency: a USB adapter's latency timer
    const char *lineFaults = nullptr; // further ormis24-sim options: faults the line plays
    // The key of the same case without the faults: judged by the seconds the faults add to it.
    const char *faultFree = nullptr;
    // The wake-up raised this long after the start, as the window's closing or Ctrl-C raises it:
    // judged by how soon the operation then ends, the deselect last on the line.
    int abortAfterMs = 0;
    // The programmer never answers: judged by how soon the operation gives up, "no connection",
    // the file as it was and the deselect last on the line.
    bool answersNothing = false;
};

// In the order the runs are started: each case next to its bare reference.
inline constexpr BenchCase BenchCases[] = {
    {"write-24-512", "Write 64 KiB 24 \"512\"", Operation::Write, 0, 9, "24:512", true, "bare-write-24-512"},
    {"bare-write-24-512", "bare poll() Write 64 KiB 24 \"512\"", Operation::BareWrite, 0, 9, "24:512", true},
    {"read-24-512", "Read 64 KiB 24 \"512\"", Operation::Read, 0, 9, "24:512", true, "bare-read-24-512"},
    {"bare-read-24-512", "bare poll() Read 64 KiB", Operation::BareRead, 0, 9, "24:512", true},
    {"compare-24-512", "Compare 64 KiB 24 \"512\"", Operation::Compare, 0, 9, "24:512", true,
     "bare-read-24-512"},
    {"write-93c-86", "Write 2 KiB 93C \"86\"", Operation::Write, 2, 4, "93C:86", true, "bare-write-93c-86"},
    {"bare-write-93c-86", "bare poll() Write 2 KiB 93C \"86\"", Operation::BareWrite, 2, 4, "93C:86", true},
    // What a USB adapter's latency timer costs: 16 ms, an FTDI chip as it comes; 1 ms, the same in
    // low-latency mode; reported, as the bare pseudo-terminal of the other cases has no such timer.
    {"read-24-512-latency16", "Read 64 KiB, adapter 16 ms", Operation::Read, 0, 9, "24:512", true, nullptr,
     16},
    {"read-24-512-latency1", "Read 64 KiB, adapter 1 ms", Operation::Read, 0, 9, "24:512", true, nullptr, 1},
    {"read-24-512-fast", "Read 64 KiB, unpaced", Operation::Read, 0, 9, "24:512", false,
     "bare-read-24-512-fast"},
    {"bare-read-24-512-fast", "bare poll() Read, unpaced", Operation::BareRead, 0, 9, "24:512", false},
    // What noise on the line costs: three block replies with a bad checksum in a 256-byte Read, each
    // asked again and the stream proven aligned behind it (the requests 3, 8 and 13 are the second,
    // fourth and sixth blocks once each earlier one has been recovered: repeat, deselect, select).
    {"read-24-02", "Read 256 B 24 \"02\"", Operation::Read, 0, 1, "24:02", true},
    {"read-24-02-bad-crc", "Read 256 B, 3 bad checksums", Operation::Read, 0, 1, "24:02", true, nullptr, 0,
     "--bad-crc 3,8,13", "read-24-02"},
    {"read-24-512-abort", "Read 64 KiB, stopped after 1 s", Operation::Read, 0, 9, "24:512", true, nullptr, 0,
     nullptr, nullptr, 1000},
    {"read-24-02-silent", "Read 256 B, programmer silent", Operation::Read, 0, 1, "24:02", true, nullptr, 0,
     "--silent", nullptr, 0, true},
};

const BenchCase *findCase(const QString &key);

// The median of the values that are numbers, NaN (a failed run) left out; NaN when none is.
inline double medianOfNumbers(std::vector<double> values) {
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }),
                 values.end());
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

inline constexpr double LineBaud = 115200;
inline constexpr double BitsPerByte = 10;

inline double lineSeconds(double bytes) {
    return bytes * BitsPerByte / LineBaud;
}

// One run's figures by name. A worker prints them as one line, "RESULT name=value ...", and
// the benchmark reads them back.
using Figures = QMap<QString, double>;

QString formatFigures(const Figures &figures);
// Figures from the worker's output; empty when it printed no result line.
Figures parseFigures(const QByteArray &output);

// The work of the child processes, each run in a process of its own so that its processor time
// and peak memory are those of that one run.
int runWorker(const BenchCase &benchCase);
int runProgressProbe(int argc, char **argv);

// Several programmers at once from one ormis24-cli: each station a simulated 24 "512" on its own
// line paced at 115200 baud, 64 KiB written (no read-back) by one station alone, four and eight.
struct StationsFigures {
    int rounds = 0;
    int failures = 0;
    double oneSeconds = 0, fourSeconds = 0, eightSeconds = 0; // wall time of the run, medians
    double fourShare = 0, eightShare = 0; // processor time per station over wall time, medians
};
StationsFigures measureStations(int rounds);

// A production run with serial numbers against the same run without them: the chips of one and of
// four stations, each a simulated 24 "64" on its own line paced at 115200 baud, written and read
// back, the bench changing the chips as the program asks. Figures are the program's seconds a chip,
// from the probe that found the chip to the one that waits for it to go.
inline constexpr int ProductionChips = 3;
struct ProductionFigures {
    int rounds = 0;
    int failures = 0;
    double oneSeconds = 0, oneNumberedSeconds = 0;   // a chip, one station; medians
    double fourSeconds = 0, fourNumberedSeconds = 0; // a chip, four stations
    double oneRatio = 0, fourRatio = 0;              // numbered against plain, medians of the rounds
};
ProductionFigures measureProduction(int rounds);

inline bool isBare(const BenchCase &benchCase) {
    return benchCase.operation == Operation::BareRead || benchCase.operation == Operation::BareWrite;
}
