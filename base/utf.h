// The one UTF-8 codec: conversions between UTF-16 text (the card's, the
// program's) and UTF-8 (consoles, card files, settings files, JSON), and the
// decoding of one UTF-8 sequence that every check and conversion builds on.
// Well-formed UTF-8 has no overlong forms, no surrogates and no values
// beyond U+10FFFF. No exceptions but std::bad_alloc: the reader library
// uses this inside its C functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// One code point and the UTF-8 bytes it took.
struct Utf8Sequence {
    char32_t point;
    std::size_t length;
};

// The well-formed UTF-8 sequence at the start of `text`; nullopt when
// `text` is empty or starts with none.
std::optional<Utf8Sequence> decodeUtf8(std::string_view text);

void appendUtf8(std::string& out, char32_t point);

// True when `bytes` are well-formed UTF-8.
bool isUtf8(std::string_view bytes);

// Card text is not validated on the card, so an unpaired surrogate becomes
// U+FFFD on the way out rather than an error.
std::string toUtf8(std::u16string_view text);

// As toUtf8, but nullopt at an unpaired surrogate.
std::optional<std::string> toUtf8Strictly(std::u16string_view text);

// nullopt when `text` is not well-formed UTF-8.
std::optional<std::u16string> fromUtf8(std::string_view text);

}  // namespace base
