// The five line speeds a serial reader runs at, in the order the window
// lists them and the device numbers them: fastest, the power-up speed, first.
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace base {

inline constexpr std::array<int, 5> kSpeeds{115200, 57600, 38400, 19200, 9600};
inline constexpr int kPowerUpSpeed = kSpeeds.front();

constexpr bool isLineSpeed(int baud) {
    return std::find(kSpeeds.begin(), kSpeeds.end(), baud) != kSpeeds.end();
}

// The speed written in decimal digits only (no sign, no spaces); nullopt
// for anything else or a number that is not one of the five.
constexpr std::optional<int> speedFromText(std::string_view text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (!isLineSpeed(value)) return std::nullopt;
    return value;
}

}  // namespace base
