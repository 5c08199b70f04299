// An in-memory line to a device model: the host's end of the virtual reader.
// The model answers synchronously within write(), so a read that finds too
// few bytes times out at once instead of waiting for its deadline.
#pragma once

#include <deque>

#include "platform/device/devicemodel.h"
#include "platform/protocol/line.h"

namespace device {

class MemoryLine final : public protocol::Line {
public:
    // REQUIRES: `model` outlives the line.
    MemoryLine(DeviceModel& model, int hostSpeed);

    bool setSpeed(int baud) override;
    void flushInput() override;
    bool write(std::span<const std::uint8_t> bytes, protocol::Clock::time_point deadline) override;
    protocol::ReadResult read(std::span<std::uint8_t> out,
                              protocol::Clock::time_point deadline) override;

private:
    DeviceModel& m_model;
    int m_hostSpeed;
    std::deque<std::uint8_t> m_received;
};

}  // namespace device
