/*
 * Plays a serial line and the device behind it on one thread. Bytes put on the port are cut into
 * requests that the device handles at once, while the replies wait in the line's schedule until
 * the port's own clock reaches them. That clock moves only in WaitForInput, so GetBlock finds no
 * newly due bytes until a wait has collected them.
 */
#include "memory_port.h"

#include <algorithm>

namespace {

QByteArray bytesOf(const ormis::sim::Bytes &bytes) {
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

} // namespace

MemoryPort::MemoryPort(ormis::sim::DeviceConfig device, ormis::sim::LineFaults faults)
    : device_(std::move(device)), line_(std::move(faults)) {}

bool MemoryPort::SetOpen(bool open, PortFailure *failure) {
    if (open && gone_) {
        if (failure) {
            *failure = PortFailure{};
            failure->cause = PortFailureCause::NotFound;
            failure->portName = QStringLiteral("COM1");
            failure->devicePath = QStringLiteral("memory");
        }
        return false;
    }
    // Whatever arrived for nobody is gone with the port, as the real one flushes it at the open.
    arrive();
    input_.clear();
    open_ = open;
    return true;
}

void MemoryPort::PutBlock(const std::uint8_t *data, std::uint16_t count, const WakeUp &) {
    if (!open_)
        return;
    parser_.feed(data, count);
    ormis::sim::Bytes request;
    // Serving a request can hang the line up, so open_ is tested again before each one and the
    // rest of the block goes unserved.
    while (open_ && parser_.next(request))
        serve(request);
}

void MemoryPort::serve(const ormis::sim::Bytes &request) {
    const auto number = static_cast<unsigned>(requests_.size() + 1);
    requests_ << bytesOf(request);
    ormis::sim::Response response = device_.handle(request);
    if (line_.reply(number, request.size(), std::move(response.reply), response.busyMs, now_,
                    [](const std::string &) {}) == ormis::sim::LineSchedule::Fate::HangUp)
        pull();
}

void MemoryPort::pull() {
    gone_ = true;
    open_ = false;
    input_.clear();
    line_.clear();
}

void MemoryPort::arrive() {
    while (const std::optional<ormis::sim::Delivery> due = line_.takeDue(now_)) {
        input_ += bytesOf(due->bytes);
        // A delivery without a reply still adds its bytes to the input.
        if (!due->reply.empty())
            replies_ << bytesOf(due->reply);
    }
}

int MemoryPort::WaitForInput(Clock::time_point deadline, const WakeUp &wake) {
    if (!open_)
        return 0;
    arrive();
    if (!input_.isEmpty() || wake.Raised())
        return static_cast<int>(input_.size());
    const std::optional<Clock::time_point> next = line_.nextDue();
    // The max keeps the clock from running backwards when the deadline has already passed. From 0
    // ms with a deadline of 1000, an arrival at 300 stops the clock at 300, one at 1500 stops it
    // at 1000.
    now_ = std::max(now_, next ? std::min(deadline, *next) : deadline);
    arrive();
    return static_cast<int>(input_.size());
}

std::uint16_t MemoryPort::GetBlock(std::uint8_t *data, std::uint16_t count) {
    // Asked for 10 bytes with 4 waiting, it gives 4.
    const auto got = static_cast<std::uint16_t>(std::min<qsizetype>(count, input_.size()));
    std::copy_n(input_.constData(), got, data);
    input_.remove(0, got);
    return got;
}

QByteArray MemoryPort::chip() const {
    return bytesOf(device_.memory());
}
