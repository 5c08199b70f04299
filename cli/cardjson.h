// The card's text as one JSON object: {"layout": name, key: value, ...} with
// the layout's fields in report order under their stable English keys.
#pragma once

#include <string>
#include <string_view>

#include "card/cardtext.h"

namespace cli {

// A JSON string literal, quotes included: `text` as UTF-8 (an unpaired
// surrogate becomes U+FFFD) with '"', '\\' and every control character below
// U+0020 escaped.
std::string jsonString(std::u16string_view text);

// One line, no trailing line feed.
std::string cardJson(const card::DecodedCardText& card);

}  // namespace cli
