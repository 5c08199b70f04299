// The five line speeds a reader runs at, the set-speed command's parameter
// for each, and the time bytes take on the line (8N1: 10 bits a byte).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace protocol {

// In the order of the set-speed parameter 0..4, fastest (the power-up speed) first.
inline constexpr std::array<int, 5> kSpeeds{115200, 57600, 38400, 19200, 9600};
inline constexpr int kPowerUpSpeed = 115200;

constexpr std::optional<std::uint8_t> speedParameter(int baud) {
    for (std::size_t i = 0; i < kSpeeds.size(); ++i)
        if (kSpeeds[i] == baud) return static_cast<std::uint8_t>(i);
    return std::nullopt;
}

constexpr std::optional<int> speedForParameter(std::uint8_t parameter) {
    if (parameter < kSpeeds.size()) return kSpeeds[parameter];
    return std::nullopt;
}

constexpr bool isLineSpeed(int baud) { return speedParameter(baud).has_value(); }

// Time `bytes` take on a line at `baud`. REQUIRES: baud > 0.
constexpr std::chrono::microseconds wireTime(std::size_t bytes, int baud) {
    return std::chrono::microseconds(static_cast<long long>(bytes) * 10'000'000LL / baud);
}

}  // namespace protocol
