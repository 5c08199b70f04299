// Conversions between the program's UTF-16 text and UTF-8 for consoles,
// card files and JSON. Card text is not validated on the card, so an
// unpaired surrogate becomes U+FFFD on the way out rather than an error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace card {

std::string toUtf8(std::u16string_view text);

// nullopt when `text` is not well-formed UTF-8.
std::optional<std::u16string> fromUtf8(std::string_view text);

}  // namespace card
