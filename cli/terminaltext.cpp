#include "cli/terminaltext.h"

namespace cli {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

bool actsOnTerminal(char16_t unit) {
    return unit <= 0x1F || (unit >= 0x7F && unit <= 0x9F) || (unit >= 0x202A && unit <= 0x202E) ||
           (unit >= 0x2066 && unit <= 0x2069);
}

}  // namespace

std::u16string terminalSafe(std::u16string_view text) {
    std::u16string safe(text);
    for (char16_t& unit : safe)
        if (actsOnTerminal(unit)) unit = kReplacement;
    return safe;
}

std::u16string terminalReport(const card::CardTextRecord& record) {
    card::DecodedCardText card = card::DecodeCardText(record);
    for (card::CardField& field : card.fields) field.value = terminalSafe(field.value);
    return card::BuildCardReport(card);
}

}  // namespace cli
