// Names for the codes a card stores: sex, ethnic group and nationality.
// Pure lookups in tables compiled in from one data file each
// (sexcodes.inc, ethnicitycodes.inc, iso3166_1.inc). A code matches only
// exactly as stored (no trimming, no case folding); a code outside its table
// has no name (nullopt), never a nearest match.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "card/cardtext.h"

namespace card {

struct CodeName {
    std::u16string_view code;
    std::u16string_view name;
};

struct CountryName {
    std::u16string_view alpha3;   // ISO 3166-1 alpha-3, upper case
    std::u16string_view chinese;  // short name in common use in mainland China
    std::u16string_view english;  // the standard's English short name
};

// The tables, in their data files' order.
std::span<const CodeName> sexCodes();
std::span<const CodeName> ethnicityCodes();
std::span<const CountryName> countryCodes();

// "1" -> 男, "2" -> 女, "0" -> 未知的性别, "9" -> 未说明的性别.
std::optional<std::u16string_view> sexName(std::u16string_view code);
// "01" -> 汉 ... "56" -> 基诺, "97" -> 其他, "98" -> 外国血统中国籍人士.
std::optional<std::u16string_view> ethnicityName(std::u16string_view code);
// "CAN" -> {加拿大, Canada}.
std::optional<CountryName> countryName(std::u16string_view alpha3);

// One name for one coded field of a card, under a stable English key.
struct CardCodeName {
    std::string_view key;
    std::optional<std::u16string_view> name;
};

// The names of a card's coded fields, the same keys for every card of a
// layout: standard: sex_name, ethnicity_name; J: sex_name; I: sex_name,
// nationality_name_zh, nationality_name_en.
std::vector<CardCodeName> cardCodeNames(const DecodedCardText& card);

}  // namespace card
