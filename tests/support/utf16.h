// Card text records for tests: fields written as the card stores them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace testsupport {

// Writes `text` as UTF-16LE code units into `record` from byte `offset` on.
template <std::size_t N>
void writeUtf16(std::array<std::uint8_t, N>& record, std::size_t offset, std::u16string_view text) {
    for (const char16_t unit : text) {
        record.at(offset++) = static_cast<std::uint8_t>(unit & 0xFF);
        record.at(offset++) = static_cast<std::uint8_t>(unit >> 8);
    }
}

}  // namespace testsupport
