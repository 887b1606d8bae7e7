// Preloaded into ormis24-cli (LD_PRELOAD) by the test that kills a numbered production run: stops
// the whole process with SIGSTOP at a chosen moment, where the test then kills it with SIGKILL, as a
// crash or a power cut would end it there. ORMIS24_STOP_AT=MOMENT:K names the moment and which of
// its occurrences in the process, counted from 1:
//   claim    a number's `pending` line is about to be written: the claim is not on the disk yet
//   claimed  the `pending` line is on the disk (its fsync returned): no frame for its chip yet
//   page     a frame of block data for the chip is about to go on the line: in the middle of a write
//   verify   a block read of an address past 0 is about to go on the line: in the middle of the
//            read-back (the socket probe reads address 0 only)
//   used     a number's `used` line is about to be written: the chip verified, its `used` not on the
//            disk
// Everything else goes to the C library as it came.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

enum class Moment { None, Claim, Claimed, Page, Verify, Used };

struct StopPoint {
    Moment moment = Moment::None;
    long occurrence = 0;
};

StopPoint ReadStopPoint() {
    StopPoint point;
    const char *text = std::getenv("ORMIS24_STOP_AT");
    if (!text)
        return point;
    const char *colon = std::strchr(text, ':');
    if (!colon)
        return point;
    const std::size_t length = static_cast<std::size_t>(colon - text);
    const struct {
        const char *name;
        Moment moment;
    } names[] = {{"claim", Moment::Claim},
                 {"claimed", Moment::Claimed},
                 {"page", Moment::Page},
                 {"verify", Moment::Verify},
                 {"used", Moment::Used}};
    for (const auto &entry : names)
        if (std::strlen(entry.name) == length && std::strncmp(entry.name, text, length) == 0)
            point.moment = entry.moment;
    point.occurrence = std::strtol(colon + 1, nullptr, 10);
    return point;
}

const StopPoint &Point() {
    static const StopPoint point = ReadStopPoint();
    return point;
}

std::atomic<long> seen{0};
// Descriptors whose last write was a claim, for the fsync that puts it on the disk.
constexpr int TrackedDescriptors = 1024;
std::atomic<bool> claimWritten[TrackedDescriptors];

void StopIfDue(Moment moment) {
    if (Point().moment != moment)
        return;
    if (seen.fetch_add(1) + 1 == Point().occurrence)
        ::kill(::getpid(), SIGSTOP);
}

// "1234\tpending\t…": a line of the numbers file in the state `state`.
bool IsNumberLine(const void *buffer, std::size_t count, const char *state) {
    const char *bytes = static_cast<const char *>(buffer);
    std::size_t digits = 0;
    while (digits < count && bytes[digits] >= '0' && bytes[digits] <= '9')
        ++digits;
    const std::size_t length = std::strlen(state);
    return digits > 0 && digits + 1 + length + 1 <= count && bytes[digits] == '\t' &&
           std::strncmp(bytes + digits + 1, state, length) == 0 && bytes[digits + 1 + length] == '\t';
}

// A request frame: the start byte, a block request's marker after its command. A block of data
// is longer than the eight bytes of a block read.
void SeeFrame(const void *buffer, std::size_t count) {
    const auto *bytes = static_cast<const unsigned char *>(buffer);
    if (count < 8 || bytes[0] != 0x3C || bytes[2] != 0xA0)
        return;
    if (count > 8)
        StopIfDue(Moment::Page);
    else if (bytes[3] != 0 || bytes[4] != 0)
        StopIfDue(Moment::Verify);
}

} // namespace

extern "C" {

ssize_t write(int fd, const void *buffer, size_t count) {
    using WriteFunction = ssize_t (*)(int, const void *, size_t);
    static const auto next = reinterpret_cast<WriteFunction>(::dlsym(RTLD_NEXT, "write"));
    if (Point().moment != Moment::None) {
        const bool claim = IsNumberLine(buffer, count, "pending");
        if (claim)
            StopIfDue(Moment::Claim);
        else if (IsNumberLine(buffer, count, "used"))
            StopIfDue(Moment::Used);
        else
            SeeFrame(buffer, count);
        if (fd >= 0 && fd < TrackedDescriptors)
            claimWritten[fd] = claim;
    }
    return next(fd, buffer, count);
}

int fsync(int fd) {
    using FsyncFunction = int (*)(int);
    static const auto next = reinterpret_cast<FsyncFunction>(::dlsym(RTLD_NEXT, "fsync"));
    const int result = next(fd);
    if (fd >= 0 && fd < TrackedDescriptors && claimWritten[fd].exchange(false))
        StopIfDue(Moment::Claimed);
    return result;
}

} // extern "C"
