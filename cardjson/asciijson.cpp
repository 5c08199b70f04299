#include "cardjson/asciijson.h"

#include <cstdint>

#include "base/utf.h"

namespace cardjson {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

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
        // A byte that starts no valid sequence stands for U+FFFD alone.
        const auto sequence = base::decodeUtf8(json);
        const char32_t point = sequence ? sequence->point : kReplacement;
        json.remove_prefix(sequence ? sequence->length : 1);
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
