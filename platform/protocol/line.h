// The host's end of a line to a reader: a serial port (termios or Win32),
// a USB reader's pipes, or an in-memory link to the device model. One command at a time; the line
// belongs to one call of the library and is closed when destroyed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace protocol {

using Clock = std::chrono::steady_clock;

enum class ReadStatus {
    Complete,  // all requested bytes are in
    Timeout,   // the deadline passed first
    Closed,    // the other side went away or the line failed
    Broken,    // a transfer failed midway (a USB device unplugged): the bytes are lost
};

struct ReadResult {
    ReadStatus status;
    std::size_t count;  // bytes stored, < out.size() unless Complete
};

class Line {
public:
    virtual ~Line() = default;

    // Sets the line speed (one of kSpeeds). False when the line refuses it.
    virtual bool setSpeed(int baud) = 0;

    // Discards bytes received and not yet read (stale answers).
    virtual void flushInput() = 0;

    // Sends all of `bytes` before `deadline`. False on failure or timeout.
    // A line over USB takes each call's bytes as one whole frame.
    virtual bool write(std::span<const std::uint8_t> bytes, Clock::time_point deadline) = 0;

    // Reads exactly out.size() bytes, returning as soon as they are in, or at
    // `deadline` with what arrived by then.
    virtual ReadResult read(std::span<std::uint8_t> out, Clock::time_point deadline) = 0;

    // The exchange in progress failed (no answer, a broken or wrong one):
    // whatever the device still sends of it belongs to no later exchange.
    // A line whose flushInput() discards only what it has taken in already
    // discards the rest at its next flushInput().
    virtual void exchangeFailed() {}
};

}  // namespace protocol
