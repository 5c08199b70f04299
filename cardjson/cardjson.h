// The card's text as one JSON object: {"layout": name, key: value, ...} with
// the layout's fields in report order under their stable English keys, the
// values as UTF-8 (an unpaired surrogate becomes U+FFFD). What
// `idcard-read --json` prints and the local service's card object begins
// with. Serialized, '"', '\\' and every control character below U+0020 are
// escaped (\b \f \n \r \t, else \u00xx in lower-case hex); nothing else is.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <string>
#include <string_view>

#include "card/cardtext.h"

namespace cardjson {

// `text` as a JSON string value.
boost::json::string jsonText(std::u16string_view text);

boost::json::object cardObject(const card::DecodedCardText& card);

// cardObject serialized: one line, no trailing line feed.
std::string cardJson(const card::DecodedCardText& card);

}  // namespace cardjson
