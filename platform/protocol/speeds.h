// The set-speed command's parameter for each of the five line speeds
// (base/speeds.h: the parameter is the speed's place in that list), and the
// time bytes take on the line (8N1: 10 bits a byte).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/speeds.h"

namespace protocol {

using base::isLineSpeed;
using base::kPowerUpSpeed;
using base::kSpeeds;

constexpr std::optional<std::uint8_t> speedParameter(int baud) {
    for (std::size_t i = 0; i < kSpeeds.size(); ++i)
        if (kSpeeds[i] == baud) return static_cast<std::uint8_t>(i);
    return std::nullopt;
}

constexpr std::optional<int> speedForParameter(std::uint8_t parameter) {
    if (parameter < kSpeeds.size()) return kSpeeds[parameter];
    return std::nullopt;
}

// Time `bytes` take on a line at `baud`. REQUIRES: baud > 0.
constexpr std::chrono::microseconds wireTime(std::size_t bytes, int baud) {
    return std::chrono::microseconds(static_cast<long long>(bytes) * 10'000'000LL / baud);
}

}  // namespace protocol
