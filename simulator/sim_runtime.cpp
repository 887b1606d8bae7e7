/*
 * Runs the simulated programmer behind a pseudo-terminal, in one thread around a single ppoll
 * loop. Bytes from the PC pass through the parser to the device; its reply goes to the line
 * schedule, which decides when, and in what shape, deliverDue() may write it back. Control
 * commands from a FIFO change the chip in the socket between requests, and signals or a closed
 * standard input end the loop. A master descriptor of -1 means the line is gone: the loop then
 * lives on for control commands and the stop. Nothing is locked, because the signal handler only
 * writes to a pipe.
 */
#include "sim_runtime.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace ormis::sim {

namespace {

using Clock = std::chrono::steady_clock;

// Carries a stop signal into the poll loop. It is global because a signal handler gets no context
// argument, and both ends are non-blocking so that a full pipe cannot hang the handler.
int g_signalPipe[2] = {-1, -1};

extern "C" void onStopSignal(int) {
    // The handler may run between a failed call and the reading of its errno, so it must leave
    // errno as it found it.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

std::string nameOf(const ChipType &chip) {
    return std::string(chip.familyName) + ":" + chip.sizeName;
}

std::string trimmed(const std::string &text) {
    const char *space = " \t\r";
    const auto begin = text.find_first_not_of(space);
    if (begin == std::string::npos)
        return {};
    // Some character is known to remain, so the second search finds one too. For "  ab " the first
    // hit is 2 and the last is 3, which gives a length of 2.
    return text.substr(begin, text.find_last_not_of(space) - begin + 1);
}

bool setNonBlocking(int fd) {
    // The flags are read first and extended, because F_SETFL replaces the whole set.
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// The frame log. Tests read it while the simulator runs, so every line is flushed at once.
// One line per frame or event: "<seconds since start, 6 decimals> <tag> <text>" where the tag is
//   "PC>"  a valid request, hex bytes, stamped when its last byte arrived;
//   "DEV<" a reply exactly as it went on the line, stamped when its first byte was sent to the
//          pseudo-terminal (past the adapter's latency timer: what the PC saw, and when);
//   "#"    an event in words (dropped/late/bad-crc reply, stray or discarded bytes, hangup,
//          dump, start, stop).
// Hex bytes are upper case and separated by single spaces. Tests parse this; keep it stable.
class FrameLog {
public:
    explicit FrameLog(Clock::time_point start) : start_(start) {}
    ~FrameLog() {
        if (file_)
            std::fclose(file_);
    }
    bool open(const std::string &path) {
        file_ = std::fopen(path.c_str(), "w");
        return file_ != nullptr;
    }
    void line(Clock::time_point when, const char *tag, const std::string &text) {
        // Without a log file each line is dropped here, so callers log without asking whether a
        // log was wanted.
        if (!file_)
            return;
        const double seconds = std::chrono::duration<double>(when - start_).count();
        std::fprintf(file_, "%.6f %s %s\n", seconds, tag, text.c_str());
        std::fflush(file_);
    }
    void event(Clock::time_point when, const std::string &text) { line(when, "#", text); }

private:
    Clock::time_point start_;
    std::FILE *file_ = nullptr;
};

bool loadMemory(const std::string &path, std::size_t capacity, Bytes &memory, std::string &error) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot open memory file " + path + ": " + std::strerror(errno);
        return false;
    }
    // Sized to the whole chip for the read and cut to the bytes received below: a longer file is
    // read only up to the capacity, a shorter one gives a shorter result.
    memory.assign(capacity, 0);
    const std::size_t got = std::fread(memory.data(), 1, capacity, file);
    // A short read may mean end of file or an error; only the stream's error flag tells them
    // apart, and it must be read before fclose.
    const bool failed = std::ferror(file);
    std::fclose(file);
    if (failed) {
        error = "cannot read memory file " + path;
        return false;
    }
    memory.resize(got);
    return true;
}

// Readers of the dump (a test, a script) must never see half a chip: write aside, then rename.
bool writeDump(const std::string &path, const Bytes &memory) {
    // The temporary file lies beside the target, so the rename normally stays within one file
    // system and replaces the old dump in a single step.
    const std::string temp = path + ".tmp";
    std::FILE *file = std::fopen(temp.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(memory.data(), 1, memory.size(), file) == memory.size();
    // fclose comes first in the condition so that the file is closed even after a short write. It
    // also reports errors that show up only when the buffered data is flushed.
    if (std::fclose(file) != 0 || !written) {
        std::remove(temp.c_str());
        return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

class Simulator {
public:
    // Keeps a reference to the options, which must outlive the simulator. The log takes its zero
    // time from start_, so start_ has to stay declared before log_: members are initialised in the
    // order of declaration.
    Simulator(const Options &options, Device device)
        : options_(options), device_(std::move(device)), chipType_(findChip(options.chipName)),
          start_(Clock::now()), log_(start_), line_(options.line) {}

    int run();

private:
    bool openLine(std::string &error);
    void closeLine();
    void readLine(Clock::time_point now);
    void serve(const Bytes &request, Clock::time_point now);
    void deliverDue(Clock::time_point now);
    void hangUp(Clock::time_point now);
    void dump(Clock::time_point now);
    void removeLink();
    bool openControl(std::string &error);
    void closeControl();
    void readControl(Clock::time_point now);
    void handleControl(const std::string &line, Clock::time_point now);

    const Options &options_;
    Device device_;
    const ChipType *chipType_; // of every chip put into the socket
    Clock::time_point start_;
    FrameLog log_;
    RequestParser parser_;
    // At -1 there is no line; the loops that read and deliver test it again after each step that
    // may hang up.
    int master_ = -1;
    int slave_ = -1;
    // Stays set after the line is closed, since removeLink() compares the link's target with it.
    std::string slavePath_;
    bool linkMade_ = false;
    bool watchStdin_ = false;
    // Valid requests so far. The count is raised before a request is served, so the first one is
    // number 1, as the fault options expect.
    unsigned requests_ = 0;
    LineSchedule line_;
    // The piece being handed to the pseudo-terminal, and how much of it is there.
    std::optional<Delivery> handing_;
    std::size_t handed_ = 0;
    // Set when the pseudo-terminal takes no more bytes. While it is set the loop waits for POLLOUT
    // and not for a due time.
    bool writeBlocked_ = false;
    int control_ = -1;
    // True only if this process made the FIFO; one that existed before is left in place at exit.
    bool controlMade_ = false;
    std::string controlInput_;
    // The start of an overlong line has been thrown away, and the rest up to its newline must
    // follow.
    bool controlOverlong_ = false;
    unsigned controlLines_ = 0;
    unsigned chipsRemoved_ = 0;
};

bool Simulator::openLine(std::string &error) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    const char *name = ptsname(master_);
    if (!name) {
        error = std::string("ptsname failed: ") + std::strerror(errno);
        return false;
    }
    // Copied at once, because ptsname returns a buffer that a later call may overwrite.
    slavePath_ = name;
    // Holding the slave open ourselves keeps the pseudo-terminal alive while the program closes
    // its port between operations; without it the master would report EIO until the next open.
    slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
    if (slave_ < 0) {
        error = "cannot open " + slavePath_ + ": " + std::strerror(errno);
        return false;
    }
    termios tio{};
    if (tcgetattr(slave_, &tio) != 0) {
        error = std::string("tcgetattr failed: ") + std::strerror(errno);
        return false;
    }
    // Frames are binary. Without raw mode the terminal layer could echo replies back as if the PC
    // had sent them, turn 0x0D into 0x0A, or treat some bytes as control characters.
    cfmakeraw(&tio);
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    if (tcsetattr(slave_, TCSANOW, &tio) != 0) {
        error = std::string("tcsetattr failed: ") + std::strerror(errno);
        return false;
    }
    // readLine() reads until nothing is left and deliverDue() writes until nothing more fits; on a
    // blocking descriptor either could stall the whole loop.
    if (!setNonBlocking(master_)) {
        error = std::string("fcntl failed: ") + std::strerror(errno);
        return false;
    }
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    return true;
}

// Drops queued replies and half-received requests along with the descriptors. It runs again at
// exit after a hang-up, when both descriptors are -1 and there is nothing left to close.
void Simulator::closeLine() {
    if (master_ >= 0)
        close(master_);
    if (slave_ >= 0)
        close(slave_);
    master_ = slave_ = -1;
    line_.clear();
    handing_.reset();
    parser_.clear();
    writeBlocked_ = false;
}

void Simulator::removeLink() {
    if (!linkMade_)
        return;
    linkMade_ = false;
    char target[4096];
    const ssize_t n = readlink(options_.linkPath.c_str(), target, sizeof target - 1);
    // The link may have been pointed elsewhere while this process ran, so it goes only if it still
    // names this pseudo-terminal. readlink adds no terminating zero, hence the string built from
    // n.
    if (n >= 0 && std::string(target, static_cast<std::size_t>(n)) == slavePath_)
        unlink(options_.linkPath.c_str());
}

bool Simulator::openControl(std::string &error) {
    const char *path = options_.controlFifo.c_str();
    struct stat st {};
    if (stat(path, &st) == 0) {
        // An existing FIFO is used as it is; anything else under that name is refused and stays
        // untouched, also by the closeControl() that follows the failure.
        if (!S_ISFIFO(st.st_mode)) {
            error = options_.controlFifo + " exists and is not a FIFO; not replacing it";
            return false;
        }
    } else if (mkfifo(path, 0666) == 0) {
        controlMade_ = true;
    } else {
        error = "cannot make FIFO " + options_.controlFifo + ": " + std::strerror(errno);
        return false;
    }
    // Open for writing too: then the open does not wait for a writer, and a writer closing its
    // end never brings end of file, however many come and go.
    control_ = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (control_ < 0) {
        error = "cannot open " + options_.controlFifo + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void Simulator::closeControl() {
    if (control_ >= 0)
        close(control_);
    control_ = -1;
    if (controlMade_)
        unlink(options_.controlFifo.c_str());
    controlMade_ = false;
}

void Simulator::readControl(Clock::time_point now) {
    // A command is a few words; anything longer is no command and is not kept in memory.
    constexpr std::size_t kLongestLine = 4096;
    char buffer[512];
    for (;;) {
        const ssize_t n = read(control_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        controlInput_.append(buffer, static_cast<std::size_t>(n));
        // One read may bring several commands or only part of one. Complete lines are handled in
        // order, and the unfinished rest stays in controlInput_ for the next read.
        for (auto newline = controlInput_.find('\n'); newline != std::string::npos;
             newline = controlInput_.find('\n')) {
            const std::string line = controlInput_.substr(0, newline);
            controlInput_.erase(0, newline + 1);
            // This newline ends a line whose beginning was already dropped, so its tail must not
            // be taken for a command.
            if (controlOverlong_)
                controlOverlong_ = false;
            else
                handleControl(line, now);
        }
        // Only an unfinished line can be left here. With full reads of 512 bytes, a line of 5000
        // passes the limit at the ninth read, at 4608 bytes; it is logged once and the remainder
        // is swallowed up to the newline.
        if (controlInput_.size() > kLongestLine) {
            if (!controlOverlong_)
                log_.event(now,
                           "control: ignored a line of more than " + std::to_string(kLongestLine) + " bytes");
            controlOverlong_ = true;
            controlInput_.clear();
        }
    }
}

void Simulator::handleControl(const std::string &text, Clock::time_point now) {
    const std::string line = trimmed(text);
    if (line.empty())
        return;
    // Blank lines are not counted, unknown commands are. The heading repeats number and text, so
    // each outcome in the log can be matched to its command.
    const std::string heading = "control " + std::to_string(++controlLines_) + " \"" + line + "\": ";
    const auto space = line.find_first_of(" \t");
    const std::string command = line.substr(0, space);
    // Only the first blank separates command and argument, so a file name may contain spaces:
    // "insert my chip.bin" yields "my chip.bin".
    const std::string argument = space == std::string::npos ? std::string() : trimmed(line.substr(space));

    if (command == "remove" && argument.empty()) {
        if (!device_.hasChip()) {
            log_.event(now, heading + "socket already empty, ignored");
            return;
        }
        // The name has to be taken before removeChip(), while the socket still holds the chip.
        const std::string chip = nameOf(*device_.chip());
        const Bytes content = device_.removeChip();
        const unsigned number = ++chipsRemoved_;
        std::string outcome = "chip " + chip + " taken out";
        if (!options_.dumpFile.empty()) {
            // Each removed chip gets its own file: with a dump file "out.bin" the first goes to
            // "out.bin.1" and the second to "out.bin.2".
            const std::string path = options_.dumpFile + "." + std::to_string(number);
            if (writeDump(path, content))
                outcome += ", dump " + path;
            else
                outcome += ", dump failed: " + path + ": " + std::strerror(errno);
            // The dump holds the chip in the socket, and there is none now.
            std::remove(options_.dumpFile.c_str());
        }
        log_.event(now, heading + outcome);
    } else if (command == "insert") {
        if (device_.hasChip()) {
            log_.event(now, heading + "socket not empty, ignored");
            return;
        }
        Bytes content;
        std::string error;
        // Without an argument no file is read and content stays empty, which the log reports as
        // erased. A failed load returns before the socket is touched.
        if (!argument.empty() && !loadMemory(argument, chipType_->capacity, content, error)) {
            log_.event(now, heading + error + "; the socket stays empty");
            return;
        }
        device_.insertChip(*chipType_, std::move(content));
        log_.event(now, heading + "chip " + nameOf(*chipType_) + " put in, " +
                            (argument.empty() ? std::string("erased") : "content from " + argument));
    } else if (command == "write-error-next" && argument.empty()) {
        device_.failNextWrite();
        log_.event(now, heading + "the next write fails");
    } else {
        log_.event(now, heading + "unknown, ignored");
    }
}

void Simulator::dump(Clock::time_point now) {
    // An empty socket writes nothing, so the dump file deleted when the chip was taken out does
    // not come back at exit.
    if (options_.dumpFile.empty() || !device_.hasChip())
        return;
    if (writeDump(options_.dumpFile, device_.memory()))
        log_.event(now, "dump " + options_.dumpFile);
    else
        log_.event(now, "dump failed: " + options_.dumpFile + ": " + std::strerror(errno));
}

void Simulator::hangUp(Clock::time_point now) {
    log_.event(now, "hangup after request " + std::to_string(requests_));
    // The device is gone as a pulled adapter is gone: its name goes first, so whoever sees the
    // hang-up finds the name already gone.
    removeLink();
    closeLine();
}

void Simulator::readLine(Clock::time_point now) {
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            log_.event(now, std::string("line lost: ") + (n == 0 ? "end of file" : std::strerror(errno)));
            hangUp(now);
            return;
        }
        parser_.feed(buffer, static_cast<std::size_t>(n));
        Bytes request;
        // serve() may hang up, which clears the parser and sets master_ to -1, so the line is
        // checked before each further request.
        while (master_ >= 0 && parser_.next(request)) {
            // Collected before the request is served, so the log shows the skipped bytes ahead of
            // the request they preceded.
            const Bytes junk = parser_.takeDiscarded();
            if (!junk.empty())
                log_.event(now, "discarded " + hexText(junk));
            serve(request, now);
        }
        if (master_ < 0)
            return;
        // Covers bytes rejected with no valid request after them; those of an unfinished request
        // stay in the parser and are not reported.
        const Bytes junk = parser_.takeDiscarded();
        if (!junk.empty())
            log_.event(now, "discarded " + hexText(junk));
    }
}

void Simulator::serve(const Bytes &request, Clock::time_point now) {
    const unsigned number = ++requests_;
    log_.line(now, "PC>", hexText(request));
    // The device does its work even when its answer is lost on the line.
    Response response = device_.handle(request);
    // Written before the reply is even scheduled, so a PC that has seen the reply does not find an
    // older dump because it looked too early.
    if (response.deselected)
        dump(now);
    // The request's number and size and the device's busy time go along with the reply; the
    // schedule returns the reply's fate and reports its events through the callback.
    const LineSchedule::Fate fate =
        line_.reply(number, request.size(), std::move(response.reply), response.busyMs, now,
                    [&](const std::string &event) { log_.event(now, event); });
    if (fate == LineSchedule::Fate::HangUp)
        hangUp(now);
}

// The PC's side: hands what has left the line to the pseudo-terminal, in order.
void Simulator::deliverDue(Clock::time_point now) {
    while (master_ >= 0) {
        // A piece cut short by a full pseudo-terminal is resumed here at handed_. Its log lines
        // are written only when it is first taken, so resuming does not repeat them.
        if (!handing_) {
            handing_ = line_.takeDue(now);
            handed_ = 0;
            if (!handing_)
                return;
            if (!handing_->event.empty())
                log_.event(now, handing_->event);
            if (!handing_->reply.empty())
                log_.line(now, "DEV<", hexText(handing_->reply));
        }
        const Bytes &bytes = handing_->bytes;
        while (handed_ < bytes.size()) {
            const ssize_t n = write(master_, bytes.data() + handed_, bytes.size() - handed_);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // Nobody drains the slave; wait until the pseudo-terminal takes bytes again.
                writeBlocked_ = true;
                return;
            }
            if (n < 0) {
                log_.event(now, std::string("line lost: ") + std::strerror(errno));
                // hangUp() resets handing_, which `bytes` refers into, so nothing may use `bytes`
                // after this call.
                hangUp(now);
                return;
            }
            handed_ += static_cast<std::size_t>(n);
        }
        writeBlocked_ = false;
        handing_.reset();
    }
}

int Simulator::run() {
    std::string error;
    // The pipe must exist before the handlers are installed, because a signal may arrive at once
    // and the handler writes to it.
    if (pipe(g_signalPipe) != 0 || !setNonBlocking(g_signalPipe[0]) || !setNonBlocking(g_signalPipe[1])) {
        std::fprintf(stderr, "ormis24-sim: cannot create a pipe: %s\n", std::strerror(errno));
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // A write to a pipe whose reader has gone, such as standard output, then fails with an error
    // and does not kill the process.
    signal(SIGPIPE, SIG_IGN);
    // The kernel may otherwise let a timed wait run up to 50 us long, on every paced reply.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    struct stat in {};
    // Only a pipe or socket is watched, so that a parent closing its end stops the simulator.
    // Input from /dev/null would report end of file at once and end the run as it began.
    watchStdin_ = fstat(STDIN_FILENO, &in) == 0 && (S_ISFIFO(in.st_mode) || S_ISSOCK(in.st_mode));
    if (watchStdin_)
        setNonBlocking(STDIN_FILENO);

    if (!options_.logFile.empty() && !log_.open(options_.logFile)) {
        std::fprintf(stderr, "ormis24-sim: cannot open log %s: %s\n", options_.logFile.c_str(),
                     std::strerror(errno));
        return 1;
    }
    if (!openLine(error)) {
        std::fprintf(stderr, "ormis24-sim: %s\n", error.c_str());
        return 1;
    }
    if (!options_.linkPath.empty()) {
        struct stat st {};
        // lstat looks at the link itself, so a dangling link left by an earlier run is found and
        // replaced too.
        if (lstat(options_.linkPath.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                std::fprintf(stderr, "ormis24-sim: %s exists and is not a symlink; not replacing it\n",
                             options_.linkPath.c_str());
                return 1;
            }
            unlink(options_.linkPath.c_str());
        }
        if (symlink(slavePath_.c_str(), options_.linkPath.c_str()) != 0) {
            std::fprintf(stderr, "ormis24-sim: cannot create symlink %s: %s\n", options_.linkPath.c_str(),
                         std::strerror(errno));
            return 1;
        }
        linkMade_ = true;
    }
    if (!options_.controlFifo.empty() && !openControl(error)) {
        std::fprintf(stderr, "ormis24-sim: %s\n", error.c_str());
        closeControl();
        removeLink();
        return 1;
    }
    const ChipType *chip = device_.chip();
    log_.event(start_,
               "ormis24-sim on " + slavePath_ + ", socket: " + (chip ? nameOf(*chip) : std::string("empty")));
    // Printed once the link and the FIFO exist, so a script that waits for this line can use both.
    // The flush matters because standard output to a pipe is buffered.
    std::printf("%s\n", slavePath_.c_str());
    std::fflush(stdout);

    bool stop = false;
    while (!stop) {
        Clock::time_point now = Clock::now();
        deliverDue(now);

        // A reply is due to the microsecond: whole milliseconds would hold every paced reply up
        // to a millisecond past its line time.
        timespec timeout{};
        // A null timeout lets ppoll wait without limit, which is right when no reply is pending or
        // the line is gone.
        timespec *timeoutArg = nullptr;
        std::optional<Clock::time_point> wakeAt;
        // While the pseudo-terminal is full, a due time already past would make the loop spin, so
        // POLLOUT has to wake it.
        if (master_ >= 0 && !writeBlocked_)
            wakeAt = handing_ ? now : line_.nextDue();
        if (wakeAt) {
            // A reply that fell due since `now` was taken would give a negative wait, which ppoll
            // rejects. A wait of 1,250,000,000 ns becomes 1 s and 250,000,000 ns.
            const auto wait = std::max(std::chrono::nanoseconds(0), *wakeAt - now);
            timeout.tv_sec = static_cast<time_t>(wait.count() / 1000000000);
            timeout.tv_nsec = static_cast<long>(wait.count() % 1000000000);
            timeoutArg = &timeout;
        }
        pollfd fds[4];
        nfds_t count = 0;
        fds[count++] = {g_signalPipe[0], POLLIN, 0};
        // If standard input is not watched, this index belongs to the next descriptor added. That
        // is why the conditions are repeated before the results are read below.
        const nfds_t stdinIndex = count;
        if (watchStdin_)
            fds[count++] = {STDIN_FILENO, POLLIN, 0};
        const nfds_t controlIndex = count;
        if (control_ >= 0)
            fds[count++] = {control_, POLLIN, 0};
        const nfds_t masterIndex = count;
        // POLLOUT is asked for only while a write is blocked; a pseudo-terminal with room would
        // otherwise wake the loop without pause.
        if (master_ >= 0)
            fds[count++] = {master_, static_cast<short>(POLLIN | (writeBlocked_ ? POLLOUT : 0)), 0};

        const int ready = ppoll(fds, count, timeoutArg, nullptr);
        if (ready < 0) {
            // A stop signal has left its byte in the pipe by now, so the next ppoll returns at
            // once and sees it.
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "ormis24-sim: poll failed: %s\n", std::strerror(errno));
            break;
        }
        // The wait may have been long, so the log and the reply times need a fresh clock reading.
        now = Clock::now();
        if (fds[0].revents) {
            log_.event(now, "stopped by signal");
            stop = true;
        }
        if (watchStdin_ && fds[stdinIndex].revents) {
            char sink[256];
            const ssize_t n = read(STDIN_FILENO, sink, sizeof sink);
            // Data on standard input is read and ignored; only end of file or a real error stops
            // the run.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                log_.event(now, "standard input closed");
                stop = true;
            }
        }
        // Handled before the line: if a "remove" and a request turn up in the same wait, the
        // request meets an empty socket.
        if (control_ >= 0 && fds[controlIndex].revents)
            readControl(now);
        if (master_ >= 0 && fds[masterIndex].revents) {
            if (fds[masterIndex].revents & POLLOUT)
                writeBlocked_ = false;
            if (fds[masterIndex].revents & (POLLIN | POLLHUP | POLLERR))
                readLine(now);
        }
    }

    const Clock::time_point end = Clock::now();
    // Comes before the log's last line, so the outcome of the final dump is still recorded ahead
    // of "exit".
    dump(end);
    log_.event(end, "exit");
    closeLine();
    removeLink();
    closeControl();
    return 0;
}

} // namespace

int runSimulator(const Options &options) {
    DeviceConfig config;
    if (!options.emptySocket)
        config.chip = findChip(options.chipName);
    // With an empty socket the memory file is not opened at all, so a wrong path goes unnoticed
    // then.
    if (config.chip && !options.memoryFile.empty()) {
        std::string error;
        if (!loadMemory(options.memoryFile, config.chip->capacity, config.memory, error)) {
            std::fprintf(stderr, "ormis24-sim: %s\n", error.c_str());
            return 1;
        }
    }
    config.versionMajor = options.versionMajor;
    config.versionMinor = options.versionMinor;
    config.serial = options.serial;
    config.writeProtected = options.writeProtected;
    config.failingWrites = options.failingWrites;
    config.writeOkStatus = static_cast<std::uint8_t>(options.writeOkStatus);
    config.writeTimeMs = options.writeTimeMs;
    Simulator simulator(options, Device(std::move(config)));
    return simulator.run();
}

} // namespace ormis::sim
