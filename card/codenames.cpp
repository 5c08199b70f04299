#include "card/codenames.h"

#include <algorithm>

namespace card {
namespace {

constexpr CodeName kSexCodes[] = {
#include "card/sexcodes.inc"
};

constexpr CodeName kEthnicityCodes[] = {
#include "card/ethnicitycodes.inc"
};

constexpr CountryName kCountryCodes[] = {
#include "card/iso3166_1.inc"
};

template <typename Entry, typename Code>
const Entry* find(std::span<const Entry> table, std::u16string_view code, Code Entry::*member) {
    const auto found = std::find_if(table.begin(), table.end(),
                                    [&](const Entry& entry) { return entry.*member == code; });
    return found == table.end() ? nullptr : &*found;
}

std::optional<std::u16string_view> nameIn(std::span<const CodeName> table,
                                          std::u16string_view code) {
    if (const CodeName* entry = find(table, code, &CodeName::code)) return entry->name;
    return std::nullopt;
}

}  // namespace

std::span<const CodeName> sexCodes() {
    return kSexCodes;
}
std::span<const CodeName> ethnicityCodes() {
    return kEthnicityCodes;
}
std::span<const CountryName> countryCodes() {
    return kCountryCodes;
}

std::optional<std::u16string_view> sexName(std::u16string_view code) {
    return nameIn(kSexCodes, code);
}

std::optional<std::u16string_view> ethnicityName(std::u16string_view code) {
    return nameIn(kEthnicityCodes, code);
}

std::optional<CountryName> countryName(std::u16string_view alpha3) {
    if (const CountryName* entry =
            find(std::span<const CountryName>(kCountryCodes), alpha3, &CountryName::alpha3))
        return *entry;
    return std::nullopt;
}

std::vector<CardCodeName> cardCodeNames(const DecodedCardText& card) {
    std::vector<CardCodeName> names{{"sex_name", sexName(fieldValueOf(card, "sex"))}};
    switch (card.layout) {
        case CardLayout::StandardLayout:
            names.push_back({"ethnicity_name", ethnicityName(fieldValueOf(card, "ethnicity"))});
            break;
        case CardLayout::LayoutI: {
            const auto country = countryName(fieldValueOf(card, "nationality"));
            names.push_back(
                {"nationality_name_zh", country ? std::optional(country->chinese) : std::nullopt});
            names.push_back(
                {"nationality_name_en", country ? std::optional(country->english) : std::nullopt});
            break;
        }
        case CardLayout::LayoutJ:
            break;
    }
    return names;
}

}  // namespace card
