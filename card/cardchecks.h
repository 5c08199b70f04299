// Checks of the numbers and dates a card carries. Each check is true
// (passed), false (failed) or nullopt (it does not apply to the layout, or
// the data it compares is not there in a form it can read). Pure functions:
// a failed check changes nothing else about the card.
//
// Identity number (standard layout and layout J, 18 characters): 6 digits of
// region, 8 of birth date (YYYYMMDD), 3 of sequence whose last is odd for men
// and even for women, and a check character over the first 17 by ISO 7064
// MOD 11-2, written '0'-'9' or 'X' for 10. Only upper-case 'X' passes: the
// card stores it so. Layout I's permanent residence number has another form
// and no check character: the identity number checks are nullopt there.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "card/cardtext.h"

namespace card {

// The check character of an identity number whose first 17 characters are
// `first17`; nullopt unless `first17` is exactly 17 ASCII digits.
std::optional<char16_t> idCheckCharacter(std::u16string_view first17);

// True when `text` is eight ASCII digits YYYYMMDD naming a day of the
// Gregorian calendar, year 0001 to 9999.
bool isCalendarDate(std::u16string_view text);

// The expiry of a long-term card, in place of a date.
inline constexpr std::u16string_view kLongTermExpiry = u"长期";

struct CardCheck {
    std::string_view key;  // stable English key
    std::optional<bool> passed;
};

// Every layout gives these keys, in this order:
//   id_check_digit  the identity number is 17 digits and its check character
//   id_birth_date   the number's birth date digits equal the birth date field
//                   (nullopt unless the first 17 characters are digits)
//   id_sex          the number's 17th digit is odd for sex 1, even for sex 2
//                   (nullopt unless 17 digits and sex is 1 or 2)
//   issue_date      the issue date (valid_from, or issue_date in layout I) is
//                   a calendar date
//   expiry_date     the expiry (valid_until, or expiry_date in layout I) is
//                   a calendar date or 长期
//   dates_in_order  the issue date is before the expiry; 长期 is after every
//                   date (nullopt unless both dates pass)
std::vector<CardCheck> checkCard(const DecodedCardText& card);

}  // namespace card
