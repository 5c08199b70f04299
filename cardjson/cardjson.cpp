#include "cardjson/cardjson.h"

#include <boost/json/serialize.hpp>

#include "base/utf.h"
#include "card/cardchecks.h"
#include "card/codenames.h"

namespace cardjson {

boost::json::string jsonText(std::u16string_view text) {
    return boost::json::string(base::toUtf8(text));
}

boost::json::object cardObject(const card::DecodedCardText& card) {
    const auto names = card::cardCodeNames(card);
    boost::json::object object;
    object.reserve(1 + card.fields.size() + names.size() + 1);
    object.emplace("layout", card::layoutName(card.layout));
    for (const card::CardField& field : card.fields)
        object.emplace(field.definition->key, jsonText(field.value));
    for (const auto& [key, name] : names) {
        if (name)
            object.emplace(key, jsonText(*name));
        else
            object.emplace(key, nullptr);
    }
    boost::json::object checks;
    for (const auto& [key, passed] : card::checkCard(card)) {
        if (passed)
            checks.emplace(key, *passed);
        else
            checks.emplace(key, nullptr);
    }
    object.emplace("checks", std::move(checks));
    return object;
}

std::string cardJson(const card::DecodedCardText& card) {
    return boost::json::serialize(cardObject(card));
}

}  // namespace cardjson
