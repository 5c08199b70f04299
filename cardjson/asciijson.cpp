#include "cardjson/asciijson.h"

#include <cstdint>
#include <utility>

namespace cardjson {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the UTF-8 sequence at the start of `text` (its first byte is not
// ASCII): the code point and the bytes it takes, or U+FFFD for one byte.
std::pair<char32_t, std::size_t> decodeSequence(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    char32_t point = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, point = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, point = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, point = lead & 0x07, least = 0x10000;
    } else {
        return {kReplacement, 1};
    }
    if (text.size() < length) return {kReplacement, 1};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return {kReplacement, 1};
        point = (point << 6) | (byte(i) & 0x3F);
    }
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return {kReplacement, 1};
    return {point, length};
}

void appendEscape(std::string& out, char32_t unit) {
    constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

}  // namespace

std::string escapeNonAscii(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    while (!json.empty()) {
        if (static_cast<std::uint8_t>(json.front()) < 0x80) {
            out += json.front();
            json.remove_prefix(1);
            continue;
        }
        const auto [point, length] = decodeSequence(json);
        json.remove_prefix(length);
        if (point > 0xFFFF) {
            appendEscape(out, 0xD800 + ((point - 0x10000) >> 10));
            appendEscape(out, 0xDC00 + ((point - 0x10000) & 0x3FF));
        } else {
            appendEscape(out, point);
        }
    }
    return out;
}

}  // namespace cardjson
