// A decoded card of a layout built straight from field values, for tests of
// what is derived from the fields.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "card/cardtext.h"

namespace cardtest {

using FieldValues = std::vector<std::pair<std::string, std::u16string>>;

// Every field of `layout`, empty unless `values` gives it.
inline card::DecodedCardText decodedCard(card::CardLayout layout, const FieldValues& values) {
    card::DecodedCardText decoded{layout, {}};
    for (const auto& field : card::layoutFields(layout)) {
        std::u16string value;
        for (const auto& [key, given] : values)
            if (key == field.key) value = given;
        decoded.fields.push_back({&field, value});
    }
    return decoded;
}

}  // namespace cardtest
