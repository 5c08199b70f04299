#include "cardjson/cardjson.h"

#include <boost/json/serialize.hpp>

#include "card/utf.h"

namespace cardjson {

boost::json::string jsonText(std::u16string_view text) {
    return boost::json::string(card::toUtf8(text));
}

boost::json::object cardObject(const card::DecodedCardText& card) {
    boost::json::object object;
    object.reserve(card.fields.size() + 1);
    object.emplace("layout", card::layoutName(card.layout));
    for (const card::CardField& field : card.fields)
        object.emplace(field.definition->key, jsonText(field.value));
    return object;
}

std::string cardJson(const card::DecodedCardText& card) {
    return boost::json::serialize(cardObject(card));
}

}  // namespace cardjson
