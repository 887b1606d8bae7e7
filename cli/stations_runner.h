#pragma once

#include "command_line.h"
#include "image/memory_image.h"
#include "station.h"

#include <QElapsedTimer>
#include <QFile>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// Runs one command on several programmers at once, each a Station on its own thread. This thread
// only listens: it takes what the stations tell, one event at a time, and is the one writer of
// standard output, standard error and the log, so that lines never mix. On a terminal it keeps one
// line per station redrawn in place below what it has said; elsewhere it says one line per chip.
class StationsRunner {
public:
    explicit StationsRunner(const CliOptions &options);
    ~StationsRunner();
    int run();

private:
    // What the display shows of a station, and what the run has learnt of it.
    struct Shown {
        QString serial; // lowercase, once the programmer has answered
        QString version;
        int number = 0;  // the chip under way or last done
        QString waiting; // what the station waits for outside an operation
        QString last;    // how its last chip went
        bool ended = false;
        int passed = 0;
        int failed = 0;
        int code = 0; // the strongest exit status of its chips
    };

    void post(StationEvent event);
    void handle(const StationEvent &event);
    void chipDone(const StationEvent &event);
    void failed(const StationEvent &event, const OperationResult &result);
    QString name(std::size_t station) const;
    QString failureText(const StationEvent &event, const OperationResult &result) const;
    void writeJson(const StationEvent &event, const OperationResult &result, int code);
    void appendLog(const StationEvent &event, const OperationResult &result);
    bool openLog();
    std::optional<int> loadFile();

    // Output: each erases the stations' lines first and draws them again after.
    void error(const QString &text);
    void note(const QString &text);
    void say(const QString &text);
    void print(std::FILE *stream, const QString &text);
    void draw();
    void eraseDrawn();

    CliOptions options_;
    MemoryImage image_;
    StationFiles files_;
    std::vector<std::unique_ptr<Station>> stations_;
    std::vector<Shown> shown_;
    QFile log_;
    QElapsedTimer clock_;
    bool terminal_ = false; // stderr is a terminal: the stations' lines are drawn there
    int drawnLines_ = 0;

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<StationEvent> events_;
};
