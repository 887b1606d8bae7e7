#pragma once

#include "link/com_port.h"
#include "simulator/sim_device.h"
#include "simulator/sim_line.h"

#include <QByteArray>
#include <QList>

// A serial port in memory with the simulator's own device and line behind it, on a clock of its
// own: the replies come as ormis24-sim would send them with the same faults (LineFaults, whose
// request numbers count every request the device received, from 1), a line hung up closes the
// port as a lost one. A wait that would sleep moves the clock on to the next arrival or to its
// deadline, so that a reply a second and a half late costs a test nothing.
class MemoryPort final : public ComPort {
public:
    explicit MemoryPort(ormis::sim::DeviceConfig device, ormis::sim::LineFaults faults = {});

    bool Open() const override { return open_; }
    bool SetOpen(bool open, PortFailure *failure = nullptr) override;
    void PutBlock(const std::uint8_t *data, std::uint16_t count, const WakeUp &wake) override;
    int WaitForInput(Clock::time_point deadline, const WakeUp &wake) override;
    std::uint16_t GetBlock(std::uint8_t *data, std::uint16_t count) override;
    void FlushInBuffer() override { input_.clear(); }
    Clock::time_point Now() const override { return now_; }

    // Every request the device received, in order.
    const QList<QByteArray> &requests() const { return requests_; }
    // Every reply as it went on the line, in order.
    const QList<QByteArray> &replies() const { return replies_; }
    const ormis::sim::Device &device() const { return device_; }
    ormis::sim::Device &device() { return device_; }
    QByteArray chip() const;
    // The line goes away, as a pulled adapter: the port is lost and cannot be opened again.
    void pull();

private:
    void serve(const ormis::sim::Bytes &request);
    void arrive();

    ormis::sim::Device device_;
    ormis::sim::LineSchedule line_;
    ormis::sim::RequestParser parser_;
    bool open_ = false;
    bool gone_ = false;
    Clock::time_point now_{};
    QByteArray input_;
    QList<QByteArray> requests_;
    QList<QByteArray> replies_;
};
