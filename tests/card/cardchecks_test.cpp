#include "card/cardchecks.h"

#include <gtest/gtest.h>

#include <string>

#include "base/utf.h"
#include "decodedcard.h"

namespace {

using card::CardLayout;
using cardtest::FieldValues;

// Check characters worked out by hand from the standard's weights
// (7 9 10 5 8 4 2 1 6 3 7 9 10 5 8 4 2, sum mod 11 -> 1 0 X 9 8 7 6 5 4 3 2);
// region 999999 belongs to no place.
struct CheckCharacterCase {
    std::u16string first17;
    std::optional<char16_t> expected;
};

void PrintTo(const CheckCharacterCase& row, std::ostream* out) {
    *out << base::toUtf8(row.first17);
}

class IdCheckCharacterTest : public testing::TestWithParam<CheckCharacterCase> {};

TEST_P(IdCheckCharacterTest, isMod11_2OfTheFirst17Digits) {
    EXPECT_EQ(card::idCheckCharacter(GetParam().first17), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, IdCheckCharacterTest,
    testing::Values(CheckCharacterCase{u"99999920000229006", u'X'},  // sum 486, remainder 2
                    CheckCharacterCase{u"99999920000229019", u'0'},
                    CheckCharacterCase{u"99999919900307001", u'2'},
                    CheckCharacterCase{u"99999919880812002", u'7'},
                    CheckCharacterCase{u"00000000000000000", u'1'},           // remainder 0
                    CheckCharacterCase{u"9999992000022900", std::nullopt},    // 16 digits
                    CheckCharacterCase{u"999999200002290060", std::nullopt},  // 18 digits
                    CheckCharacterCase{u"9999992000022900A", std::nullopt},
                    CheckCharacterCase{u"\uFF19999992000022900", std::nullopt}));  // full-width 9

struct DateCase {
    std::u16string text;
    bool calendarDate;
};

void PrintTo(const DateCase& row, std::ostream* out) {
    *out << base::toUtf8(row.text);
}

class CalendarDateTest : public testing::TestWithParam<DateCase> {};

TEST_P(CalendarDateTest, acceptsOnlyDaysOfTheCalendar) {
    EXPECT_EQ(card::isCalendarDate(GetParam().text), GetParam().calendarDate);
}

INSTANTIATE_TEST_SUITE_P(
    Dates, CalendarDateTest,
    testing::Values(DateCase{u"19900307", true}, DateCase{u"20000229", true},   // 400-year leap
                    DateCase{u"20240229", true}, DateCase{u"19000229", false},  // century, not leap
                    DateCase{u"20230229", false}, DateCase{u"20230431", false},
                    DateCase{u"20231231", true}, DateCase{u"20231301", false},
                    DateCase{u"20230001", false}, DateCase{u"20230100", false},
                    DateCase{u"00010101", true}, DateCase{u"00000101", false},
                    DateCase{u"2023011", false}, DateCase{u"202301150", false},
                    DateCase{u"2023-1-5", false}, DateCase{u"长期", false}, DateCase{u"", false}));

using Checks = std::vector<std::pair<std::string, std::optional<bool>>>;

Checks checksOf(CardLayout layout, const FieldValues& values) {
    Checks out;
    for (const auto& [key, passed] : card::checkCard(cardtest::decodedCard(layout, values)))
        out.emplace_back(key, passed);
    return out;
}

// The checks in their order, written out per case.
Checks expect(std::optional<bool> checkDigit, std::optional<bool> birthDate,
              std::optional<bool> sex, std::optional<bool> issue, std::optional<bool> expiry,
              std::optional<bool> inOrder) {
    return {
        {"id_check_digit", checkDigit}, {"id_birth_date", birthDate}, {"id_sex", sex},
        {"issue_date", issue},          {"expiry_date", expiry},      {"dates_in_order", inOrder}};
}

struct CardCase {
    const char* what;
    CardLayout layout;
    FieldValues values;
    Checks expected;
};

void PrintTo(const CardCase& row, std::ostream* out) {
    *out << row.what;
}

class CardChecksTest : public testing::TestWithParam<CardCase> {};

TEST_P(CardChecksTest, reportsEachCheck) {
    EXPECT_EQ(checksOf(GetParam().layout, GetParam().values), GetParam().expected);
}

const FieldValues kGoodWoman{{"sex", u"2"},
                             {"birth_date", u"20000229"},
                             {"id_number", u"99999920000229006X"},
                             {"valid_from", u"20200301"},
                             {"valid_until", u"20300301"}};

FieldValues with(FieldValues values, const std::string& key, std::u16string value) {
    for (auto& [k, v] : values)
        if (k == key) v = std::move(value);
    return values;
}

const auto kStandard = CardLayout::StandardLayout;
const auto kLayoutJ = CardLayout::LayoutJ;
const auto kLayoutI = CardLayout::LayoutI;

INSTANTIATE_TEST_SUITE_P(
    Cards, CardChecksTest,
    testing::Values(
        CardCase{"all pass", kStandard, kGoodWoman, expect(true, true, true, true, true, true)},
        CardCase{"layout J the same", kLayoutJ, kGoodWoman,
                 expect(true, true, true, true, true, true)},
        CardCase{"wrong check character", kStandard,
                 with(kGoodWoman, "id_number", u"999999200002290061"),
                 expect(false, true, true, true, true, true)},
        CardCase{"lower-case x", kStandard, with(kGoodWoman, "id_number", u"99999920000229006x"),
                 expect(false, true, true, true, true, true)},
        CardCase{"17 characters", kStandard, with(kGoodWoman, "id_number", u"99999920000229006"),
                 expect(false, true, true, true, true, true)},
        CardCase{"19 characters", kStandard, with(kGoodWoman, "id_number", u"99999920000229006X0"),
                 expect(false, true, true, true, true, true)},
        CardCase{"letter inside the number", kStandard,
                 with(kGoodWoman, "id_number", u"9999992000022900AX"),
                 expect(false, std::nullopt, std::nullopt, true, true, true)},
        CardCase{"no number", kStandard, with(kGoodWoman, "id_number", u""),
                 expect(false, std::nullopt, std::nullopt, true, true, true)},
        CardCase{"birth date differs", kStandard, with(kGoodWoman, "birth_date", u"20000228"),
                 expect(true, false, true, true, true, true)},
        CardCase{"odd digit, sex 2", kStandard, with(kGoodWoman, "sex", u"1"),
                 expect(true, true, false, true, true, true)},
        CardCase{"sex 9 not compared", kStandard, with(kGoodWoman, "sex", u"9"),
                 expect(true, true, std::nullopt, true, true, true)},
        CardCase{"long-term expiry", kStandard, with(kGoodWoman, "valid_until", u"长期"),
                 expect(true, true, true, true, true, true)},
        CardCase{"expiry before issue", kStandard, with(kGoodWoman, "valid_until", u"20200229"),
                 expect(true, true, true, true, true, false)},
        CardCase{"expiry on the issue day", kStandard, with(kGoodWoman, "valid_until", u"20200301"),
                 expect(true, true, true, true, true, false)},
        CardCase{"no such issue day", kStandard, with(kGoodWoman, "valid_from", u"20210229"),
                 expect(true, true, true, false, true, std::nullopt)},
        CardCase{"no such expiry day", kLayoutJ, with(kGoodWoman, "valid_until", u"20301301"),
                 expect(true, true, true, true, false, std::nullopt)},
        CardCase{"long-term issue is not a date", kStandard,
                 with(kGoodWoman, "valid_from", u"长期"),
                 expect(true, true, true, false, true, std::nullopt)},
        CardCase{"empty record",
                 kStandard,
                 {},
                 expect(false, std::nullopt, std::nullopt, false, false, std::nullopt)},
        CardCase{"layout I: no identity number checks",
                 kLayoutI,
                 {{"sex", u"1"},
                  {"card_number", u"CAN999999990001"},
                  {"issue_date", u"20230115"},
                  {"expiry_date", u"20330115"},
                  {"birth_date", u"19850615"}},
                 expect(std::nullopt, std::nullopt, std::nullopt, true, true, true)},
        CardCase{"layout I dates out of order",
                 kLayoutI,
                 {{"issue_date", u"20330115"}, {"expiry_date", u"20230115"}},
                 expect(std::nullopt, std::nullopt, std::nullopt, true, true, false)},
        CardCase{"layout I long-term, bad issue",
                 kLayoutI,
                 {{"issue_date", u"2023011"}, {"expiry_date", u"长期"}},
                 expect(std::nullopt, std::nullopt, std::nullopt, false, true, std::nullopt)}));

}  // namespace
