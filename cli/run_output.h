#pragma once

#include "command_line.h"
#include "headless_panel.h"
#include "production/run_report.h"
#include "progress_line.h"
#include "station.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <optional>
#include <vector>

// Everything a run says, for one programmer or a bench of several: it takes what the stations tell,
// one event at a time on one thread, and is the one writer of standard output, standard error and
// the log, so that lines never mix. It puts the events into lines, into JSON (one object at the end
// for one programmer, one a chip for a bench) and into log lines, and gives the run's exit status.
//
// One programmer is told as the command line always told it: the lines without the station's name,
// a progress line on a terminal. A bench names the station on every line and, on a terminal, keeps
// one line per station redrawn in place below what it has said.
class RunOutput {
public:
    RunOutput(const CliOptions &options, bool bench);

    // The stations in order, before any event of theirs.
    void addStation(const QString &port, const QString &device, const HeadlessPanel &panel);
    // The progress line of one programmer's operations; null where none is drawn.
    ProgressWatcher *progressLine();
    // What Write and Compare take of the image, for the summary of a production run.
    void setImage(const QByteArray &covered);
    // The addresses the run acts on, named in --json and the log; none: the whole chip, or the file
    // from address 0.
    void setRange(std::optional<AddressRange> range) { range_ = range; }
    // The numbers file of a numbered run, named in what its problems say.
    void setNumbersFile(const QString &path) { numbersFile_ = path; }

    // The data file could not be loaded: no programmer is asked anything.
    void fileFailed(const OperationResult &result);
    // Opens the log for appending, if one was asked for; false (after telling why) when it cannot be.
    bool openLog();
    void handle(const StationEvent &event);
    // Draws the stations' lines again, with their progress as it stands.
    void draw();
    // The run's end: the summaries and the JSON object of one programmer; gives the exit status, the
    // one given when the run ended before any station ran.
    int finish(std::optional<int> code = std::nullopt);

    // A field of one programmer's JSON object, for commands that ask no programmer.
    void setJson(const QString &key, const QJsonValue &value) { json_[key] = value; }
    // A bench's lines are drawn on the terminal: draw() is wanted ten times a second.
    bool drawsStations() const { return bench_ && terminal_; }
    void error(const QString &text);
    void note(const QString &text);
    void say(const QString &text);
    // Erases the stations' lines, then prints; they are drawn again at the next draw().
    void print(std::FILE *stream, const QString &text);
    // Bytes as they are, on standard output: a report as CSV.
    void printBytes(const QByteArray &bytes);

private:
    // What the run has learnt of a station, and what its line on a terminal shows.
    struct Shown {
        QString port;
        QString device;
        const HeadlessPanel *panel = nullptr;
        QString serial; // lowercase, once the programmer has answered
        QString version;
        int number = 0;  // the chip under way or last done
        QString waiting; // what the station waits for outside an operation
        QString last;    // how its last chip went
        bool ended = false;
        int passed = 0;
        int failed = 0;
        int code = 0;        // the strongest exit status of its chips
        int lastFailure = 0; // the exit status of its last failure
    };

    void identified(const StationEvent &event);
    void waiting(const StationEvent &event, const QString &shown, const QString &said);
    void chipDone(const StationEvent &event);
    void ended(const StationEvent &event);
    // A station ended for want of a number: the numbers ran out, or the numbers file failed.
    void endedOnNumbers(const StationEvent &event);
    // The run's report at its end: text, or JSON into `object`, and the log's last line.
    void report(QJsonObject &object);
    void listDifferences(const OperationResult &result);
    // The bytes read from address `first` on, in the format asked for.
    bool writeStandardOutput(const QByteArray &bytes, std::uint32_t first);
    // A chip's or the programmer's result, into JSON and the log.
    // `word` names the result, as OutcomeName does or beyond it ("numbers-file-failed").
    void record(const StationEvent &event, const OperationResult &result, const QString &word, int code,
                const QByteArray &covered);
    void appendLog(const StationEvent &event, const QString &word, const QByteArray &covered);
    void appendLogLine(const QByteArray &line);
    QString name(std::size_t station) const;
    // A line about a station: for a bench, named by it.
    QString line(std::size_t station, const QString &text) const;
    QString failureText(const StationEvent &event, const OperationResult &result) const;
    void printJson(const QJsonObject &object);
    void eraseDrawn();

    CliOptions options_;
    bool bench_;
    bool terminal_; // standard error is a terminal and not silenced: progress is drawn there
    std::vector<Shown> shown_;
    std::optional<ProgressLine> progressLine_;
    QElapsedTimer clock_;
    QFile log_;
    QJsonObject json_; // one programmer's object
    QJsonArray chips_; // one programmer's production run, a chip each
    QByteArray image_;
    QString imageSha256_;
    QString numbersFile_;
    std::optional<AddressRange> range_;
    RunReport report_; // the chips of a production run
    int drawnLines_ = 0;
};
