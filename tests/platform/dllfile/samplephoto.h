// The sample cards' photo records and portraits, and the decoder's output
// buffer with guard bytes, shared by the decoder tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/device/cardimage.h"

inline const std::vector<std::string> kSampleNames{"standard", "layout-j", "layout-i"};

inline constexpr std::size_t kDecodedBytes = 38556;        // 126 rows x 306
inline constexpr std::size_t kDecodedBufferBytes = 38857;  // what the program gives unpack
inline constexpr std::size_t kGuardBytes = 4096;
inline constexpr std::uint8_t kFill = 0xA5;

// The program's 1,025-byte photo buffer holding the sample's record.
inline std::array<char, 1025> samplePhotoRecord(const std::string& name) {
    std::string error;
    const auto card = device::loadCardImage(
        std::string(IDCARD_SAMPLES_BUILD_DIR) + "/" + name + ".idcard", &error);
    EXPECT_TRUE(card) << error;
    std::array<char, 1025> record{};
    if (card) std::copy(card->photo.begin(), card->photo.end(), record.begin());
    return record;
}

// An output buffer of 38,857 bytes followed by guard bytes, all kFill.
inline std::vector<unsigned char> guardedPixels() {
    return std::vector<unsigned char>(kDecodedBufferBytes + kGuardBytes, kFill);
}

// True when bytes [from, end) of `buffer` still hold kFill.
inline bool untouchedFrom(const std::vector<unsigned char>& buffer, std::size_t from) {
    for (std::size_t i = from; i < buffer.size(); ++i)
        if (buffer[i] != kFill) return false;
    return true;
}
