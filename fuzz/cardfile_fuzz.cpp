// Fuzz target: any byte string given to the card file parser ends in exactly
// one of a card or an error with a message. A card it accepts, written back
// out as a card file (layout, every field of the layout, portrait and
// fingerprint names), parses again to the same card.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf.h"
#include "card/cardtext.h"
#include "platform/cardfile/cardfile.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

std::string writeCardFile(const cardfile::CardDescription& card) {
    std::string text = "layout = " + std::string(card::layoutName(card.layout)) + "\n";
    for (const card::FieldSpec& field : card::layoutFields(card.layout))
        text += std::string(field.key) + " = " + base::toUtf8(card::fieldValue(card.text, field)) +
                "\n";
    text += "portrait = " + card.portrait + "\n";
    if (card.fingerprint) text += "fingerprint = " + *card.fingerprint + "\n";
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const cardfile::CardFileResult result = cardfile::parseCardFile(text);
    require(result.card.has_value() != result.error.has_value());
    if (result.error) {
        require(result.error->line >= 0 && !result.error->message.empty());
        require(!cardfile::describe(*result.error).empty());
        return 0;
    }
    const cardfile::CardDescription& card = *result.card;
    const cardfile::CardFileResult again = cardfile::parseCardFile(writeCardFile(card));
    require(again.card.has_value());
    require(again.card->layout == card.layout && again.card->text == card.text &&
            again.card->portrait == card.portrait && again.card->fingerprint == card.fingerprint);
    return 0;
}
