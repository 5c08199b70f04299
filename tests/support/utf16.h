// UTF-16 for tests: card text records' fields written as the card stores
// them, and settings files' bytes as editors save them in UTF-16.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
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

// The bytes of a file holding `text` in UTF-16 with a byte order mark:
// FF FE and little-endian units, or FE FF and big-endian units.
inline std::string utf16WithBom(std::u16string_view text, bool bigEndian = false) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

}  // namespace testsupport
