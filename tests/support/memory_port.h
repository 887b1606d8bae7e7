#pragma once

#include "link/com_port.h"
#include "simulator/sim_device.h"

#include <QByteArray>
#include <QList>
#include <deque>
#include <map>
#include <set>

// Faults of the line; request numbers count every request the device received, from 1.
struct MemoryLineFaults {
    bool silent = false;
    std::set<unsigned> drop;
    std::set<unsigned> badCrc;
    std::map<unsigned, int> lateMs;
    std::map<unsigned, QByteArray> strayBefore;
    std::map<unsigned, std::pair<int, int>> split; // bytes before the cut, the rest's delay in ms
};

// A serial port in memory with the simulator's own device behind it, on a clock of its own. A
// reply arrives the line time of its request and of itself after the request (115200 baud), later
// by what the faults say, and never before the reply ahead of it has left the line. A wait that
// would sleep moves the clock on to the next arrival or to its deadline, so that a reply a second
// and a half late costs a test nothing.
class MemoryPort final : public ComPort {
public:
    using Faults = MemoryLineFaults;

    explicit MemoryPort(ormis::sim::DeviceConfig device, Faults faults = {});

    bool Open() const override { return open_; }
    bool SetOpen(bool open, PortFailure *failure = nullptr) override;
    void PutBlock(const std::uint8_t *data, std::uint16_t count, const WakeUp &wake) override;
    int WaitForInput(Clock::time_point deadline, const WakeUp &wake) override;
    std::uint16_t GetBlock(std::uint8_t *data, std::uint16_t count) override;
    void FlushInBuffer() override { input_.clear(); }
    Clock::time_point Now() const override { return now_; }

    // Every request the device received, in order.
    const QList<QByteArray> &requests() const { return requests_; }
    const ormis::sim::Device &device() const { return device_; }
    QByteArray chip() const;

private:
    struct Arrival {
        Clock::time_point at;
        QByteArray bytes;
    };
    void serve(const ormis::sim::Bytes &request);
    void arrive();

    ormis::sim::Device device_;
    Faults faults_;
    ormis::sim::RequestParser parser_;
    bool open_ = false;
    Clock::time_point now_{};
    Clock::time_point lineFree_{}; // when the last reply has left the line
    std::deque<Arrival> coming_;
    QByteArray input_;
    QList<QByteArray> requests_;
};
