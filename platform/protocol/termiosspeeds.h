// The termios value of each line speed (base/speeds.h), for the POSIX
// serial line and the simulator's pty alike. POSIX only.
#pragma once

#include <termios.h>

#include <array>
#include <optional>

#include "base/speeds.h"

namespace protocol {

struct TermiosSpeed {
    int baud;
    speed_t value;
};

inline constexpr std::array<TermiosSpeed, base::kSpeeds.size()> kTermiosSpeeds{{
    {115200, B115200},
    {57600, B57600},
    {38400, B38400},
    {19200, B19200},
    {9600, B9600},
}};

static_assert(
    [] {
        for (std::size_t i = 0; i < kTermiosSpeeds.size(); ++i)
            if (kTermiosSpeeds[i].baud != base::kSpeeds[i]) return false;
        return true;
    }(),
    "one termios value for each line speed, in the same order");

// The termios value of `baud`; nullopt when it is no line speed.
constexpr std::optional<speed_t> termiosSpeed(int baud) {
    for (const TermiosSpeed& speed : kTermiosSpeeds)
        if (speed.baud == baud) return speed.value;
    return std::nullopt;
}

// The line speed of a termios value; 0 when it is none of them.
constexpr int baudOfTermiosSpeed(speed_t value) {
    for (const TermiosSpeed& speed : kTermiosSpeeds)
        if (speed.value == value) return speed.baud;
    return 0;
}

}  // namespace protocol
