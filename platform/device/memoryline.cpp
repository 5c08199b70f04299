/*
 * Joins a host to the device model in memory: a write runs the model at once and queues its
 * answers, and a read drains that queue. Neither uses its deadline, as nothing here waits.
 */
#include "memoryline.h"

#include <algorithm>

namespace device {

MemoryLine::MemoryLine(DeviceModel& model, int hostSpeed)
    : m_model(model), m_hostSpeed(hostSpeed) {}

bool MemoryLine::setSpeed(int baud) {
    // Only the host's end changes; the model keeps its own speed, and a mismatch makes it drop
    // what is written.
    m_hostSpeed = baud;
    return true;
}

void MemoryLine::flushInput() {
    m_received.clear();
}

bool MemoryLine::write(std::span<const std::uint8_t> bytes, protocol::Clock::time_point) {
    for (auto& sent : m_model.receive(bytes, m_hostSpeed)) {
        // Heard at another speed than it was sent at, every byte is noise.
        if (sent.speed != m_hostSpeed)
            for (auto& b : sent.bytes) b = static_cast<std::uint8_t>(~b);
        m_received.insert(m_received.end(), sent.bytes.begin(), sent.bytes.end());
    }
    return true;
}

protocol::ReadResult MemoryLine::read(std::span<std::uint8_t> out, protocol::Clock::time_point) {
    // Asking for 10 bytes with 4 queued gives Timeout with a count of 4, and those 4 have left the
    // queue.
    const std::size_t n = std::min(out.size(), m_received.size());
    std::copy_n(m_received.begin(), n, out.begin());
    m_received.erase(m_received.begin(), m_received.begin() + static_cast<std::ptrdiff_t>(n));
    return {n == out.size() ? protocol::ReadStatus::Complete : protocol::ReadStatus::Timeout, n};
}

}  // namespace device
