#include "memory_port.h"

#include <algorithm>

namespace {

std::chrono::microseconds lineTime(qsizetype bytes) {
    return std::chrono::microseconds(bytes * 10 * 1000000 / 115200);
}

QByteArray bytesOf(const ormis::sim::Bytes &bytes) {
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

} // namespace

MemoryPort::MemoryPort(ormis::sim::DeviceConfig device, Faults faults)
    : device_(std::move(device)), faults_(std::move(faults)) {}

bool MemoryPort::SetOpen(bool open, PortFailure *) {
    open_ = open;
    // Whatever arrived for nobody is gone with the port, as the real one flushes it at the open.
    input_.clear();
    return true;
}

void MemoryPort::PutBlock(const std::uint8_t *data, std::uint16_t count, const WakeUp &) {
    if (!open_)
        return;
    parser_.feed(data, count);
    ormis::sim::Bytes request;
    while (parser_.next(request))
        serve(request);
}

void MemoryPort::serve(const ormis::sim::Bytes &request) {
    const auto number = static_cast<unsigned>(requests_.size() + 1);
    requests_ << bytesOf(request);
    const ormis::sim::Response response = device_.handle(request);
    if (faults_.silent || faults_.drop.count(number))
        return;
    QByteArray reply = bytesOf(response.reply);
    if (faults_.badCrc.count(number)) {
        reply[reply.size() - 2] = static_cast<char>(reply[reply.size() - 2] ^ 0xFF);
        reply[reply.size() - 1] = static_cast<char>(reply[reply.size() - 1] ^ 0xFF);
    }
    const QByteArray stray =
        faults_.strayBefore.count(number) ? faults_.strayBefore.at(number) : QByteArray();
    Clock::time_point ready = now_ + lineTime(bytesOf(request).size()) +
                              lineTime(stray.size() + reply.size()) +
                              std::chrono::milliseconds(response.busyMs);
    if (const auto late = faults_.lateMs.find(number); late != faults_.lateMs.end())
        ready += std::chrono::milliseconds(late->second);
    ready = std::max(ready, lineFree_ + lineTime(stray.size() + reply.size()));
    if (const auto split = faults_.split.find(number); split != faults_.split.end()) {
        const int cut = std::min<int>(split->second.first, static_cast<int>(reply.size()));
        coming_.push_back({ready, stray + reply.left(cut)});
        ready += std::chrono::milliseconds(split->second.second);
        coming_.push_back({ready, reply.mid(cut)});
    } else {
        coming_.push_back({ready, stray + reply});
    }
    lineFree_ = ready;
}

void MemoryPort::arrive() {
    while (!coming_.empty() && coming_.front().at <= now_) {
        input_ += coming_.front().bytes;
        coming_.pop_front();
    }
}

int MemoryPort::WaitForInput(Clock::time_point deadline, const WakeUp &wake) {
    arrive();
    if (!open_ || !input_.isEmpty() || wake.Raised())
        return open_ ? static_cast<int>(input_.size()) : 0;
    now_ =
        coming_.empty() ? std::max(now_, deadline) : std::max(now_, std::min(deadline, coming_.front().at));
    arrive();
    return static_cast<int>(input_.size());
}

std::uint16_t MemoryPort::GetBlock(std::uint8_t *data, std::uint16_t count) {
    const auto got = static_cast<std::uint16_t>(std::min<qsizetype>(count, input_.size()));
    std::copy_n(input_.constData(), got, data);
    input_.remove(0, got);
    return got;
}

QByteArray MemoryPort::chip() const {
    return bytesOf(device_.memory());
}
