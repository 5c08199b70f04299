#include "cli/cardjson.h"

#include <cstdio>

#include "card/utf.h"

namespace cli {
namespace {

std::string quoted(std::string_view utf8) {
    std::string out = "\"";
    for (const char c : utf8) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[7];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace

std::string jsonString(std::u16string_view text) { return quoted(card::toUtf8(text)); }

std::string cardJson(const card::DecodedCardText& card) {
    std::string json = "{\"layout\":" + quoted(card::layoutName(card.layout));
    for (const card::CardField& field : card.fields) {
        json += ',';
        json += quoted(field.definition->key);
        json += ':';
        json += jsonString(field.value);
    }
    json += '}';
    return json;
}

}  // namespace cli
