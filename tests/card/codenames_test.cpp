/*
 * Checks the lookups that turn card codes into names for sex, ethnicity and country, and the
 * ethnicity and country tables as a whole. A code outside a table must give null rather than an
 * empty name, and codes must match exactly, with no trimming or change of case. The last test
 * joins the lookups: it builds decoded cards from field values, passes them to cardCodeNames and
 * compares keys, order and names for each layout.
 */
#include "card/codenames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "base/utf.h"
#include "decodedcard.h"

namespace {

using card::CardLayout;

struct NameCase {
    std::u16string code;
    std::optional<std::u16string> name;  // nullopt: no name for this code
};

// googletest finds PrintTo by argument-dependent lookup, so it has to stay in the type's
// namespace. The quotes make an empty code or a trailing space visible in a failure message.
void PrintTo(const NameCase& row, std::ostream* out) {
    *out << '"' << base::toUtf8(row.code) << '"';
}

// Copies the viewed text, so the result does not depend on the storage behind the view, and keeps
// null apart from an empty name.
std::optional<std::u16string> owned(std::optional<std::u16string_view> name) {
    return name ? std::optional<std::u16string>(*name) : std::nullopt;
}

class SexNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(SexNameTest, namesOnlyTheStandardsCodes) {
    EXPECT_EQ(owned(card::sexName(GetParam().code)), GetParam().name);
}

// The null rows show what exact matching means: the name itself, a padded 01 and a trailing space
// are refused just like 3, which has no entry.
INSTANTIATE_TEST_SUITE_P(Codes, SexNameTest,
                         testing::Values(NameCase{u"0", u"未知的性别"}, NameCase{u"1", u"男"},
                                         NameCase{u"2", u"女"}, NameCase{u"9", u"未说明的性别"},
                                         NameCase{u"3", std::nullopt}, NameCase{u"", std::nullopt},
                                         NameCase{u"男", std::nullopt},
                                         NameCase{u"M", std::nullopt},
                                         NameCase{u"01", std::nullopt},
                                         NameCase{u"1 ", std::nullopt}));

class EthnicityNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(EthnicityNameTest, namesOnlyTheStandardsCodes) {
    EXPECT_EQ(owned(card::ethnicityName(GetParam().code)), GetParam().name);
}

// Codes have two digits, so 1 is not read as 01. The table jumps from 56 to 97, and both edges of
// that gap, 57 and 96, must give null.
INSTANTIATE_TEST_SUITE_P(
    Codes, EthnicityNameTest,
    testing::Values(NameCase{u"01", u"汉"}, NameCase{u"02", u"蒙古"}, NameCase{u"05", u"维吾尔"},
                    NameCase{u"10", u"朝鲜"}, NameCase{u"23", u"高山"}, NameCase{u"37", u"仡佬"},
                    NameCase{u"43", u"乌孜别克"}, NameCase{u"55", u"珞巴"},
                    NameCase{u"56", u"基诺"}, NameCase{u"97", u"其他"},
                    NameCase{u"98", u"外国血统中国籍人士"},
                    // Outside the table: gaps, a missing leading zero, spaces, the name itself.
                    NameCase{u"00", std::nullopt}, NameCase{u"57", std::nullopt},
                    NameCase{u"96", std::nullopt}, NameCase{u"99", std::nullopt},
                    NameCase{u"1", std::nullopt}, NameCase{u"01 ", std::nullopt},
                    NameCase{u"", std::nullopt}, NameCase{u"汉", std::nullopt}));

TEST(EthnicityTable, theFiftySixGroupsInCodeOrderThenOtherAndForeignOrigin) {
    const auto table = card::ethnicityCodes();
    // An ASSERT, because the indexes up to 57 below would run past the end of a shorter table.
    ASSERT_EQ(table.size(), 58u);
    std::set<std::u16string_view> names;
    for (std::size_t i = 0; i < 56; ++i) {
        // Builds the code from the index: i = 9 gives 10 / 10 = 1 and 10 % 10 = 0, so 10, while i
        // = 0 gives 01. The sums are int, and braces do not allow narrowing to char16_t without
        // the casts.
        const std::u16string code{char16_t(u'0' + (i + 1) / 10), char16_t(u'0' + (i + 1) % 10)};
        EXPECT_EQ(table[i].code, code);
        // Names are kept without the suffix 族, as 汉 and not 汉族, so code that wants the suffix has
        // to add it.
        EXPECT_FALSE(table[i].name.ends_with(u"族")) << base::toUtf8(table[i].name);
        names.insert(table[i].name);
    }
    EXPECT_EQ(names.size(), 56u) << "a group's name appears twice";
    EXPECT_EQ(table[56].code, u"97");
    EXPECT_EQ(table[57].code, u"98");
}

struct CountryCase {
    std::u16string alpha3;
    std::optional<std::u16string> chinese, english;  // both nullopt: not a code
};

void PrintTo(const CountryCase& row, std::ostream* out) {
    *out << '"' << base::toUtf8(row.alpha3) << '"';
}

class CountryNameTest : public testing::TestWithParam<CountryCase> {};

TEST_P(CountryNameTest, givesBothShortNamesOrNone) {
    const auto country = card::countryName(GetParam().alpha3);
    // The result is tested before its members are read. With no country both comparisons see null,
    // so a wrongly accepted code fails both.
    EXPECT_EQ(country ? std::optional(std::u16string(country->chinese)) : std::nullopt,
              GetParam().chinese);
    EXPECT_EQ(country ? std::optional(std::u16string(country->english)) : std::nullopt,
              GetParam().english);
}

// can, CA, the numeric 124 and CAN with a trailing space are all refused. Côte d'Ivoire and Åland
// Islands check that letters beyond ASCII survive in the table.
INSTANTIATE_TEST_SUITE_P(
    Codes, CountryNameTest,
    testing::Values(
        CountryCase{u"CAN", u"加拿大", u"Canada"}, CountryCase{u"USA", u"美国", u"United States"},
        CountryCase{u"GBR", u"英国", u"United Kingdom"}, CountryCase{u"DEU", u"德国", u"Germany"},
        CountryCase{u"KOR", u"韩国", u"Korea, Republic of"},
        CountryCase{u"PRK", u"朝鲜", u"Korea, Democratic People's Republic of"},
        CountryCase{u"CIV", u"科特迪瓦", u"Côte d'Ivoire"},
        CountryCase{u"ALA", u"奥兰群岛", u"Åland Islands"},
        CountryCase{u"GTM", u"危地马拉", u"Guatemala"},
        CountryCase{u"VAT", u"梵蒂冈", u"Holy See (Vatican City State)"},
        CountryCase{u"HKG", u"中国香港", u"Hong Kong"},
        CountryCase{u"TWN", u"中国台湾", u"Taiwan, Province of China"},
        CountryCase{u"ABW", u"阿鲁巴", u"Aruba"}, CountryCase{u"ZWE", u"津巴布韦", u"Zimbabwe"},
        // Not codes of the standard: user-assigned, withdrawn, other forms, other case.
        CountryCase{u"ZZZ", std::nullopt, std::nullopt},
        CountryCase{u"XXA", std::nullopt, std::nullopt},
        CountryCase{u"ANT", std::nullopt, std::nullopt},
        CountryCase{u"can", std::nullopt, std::nullopt},
        CountryCase{u"CA", std::nullopt, std::nullopt},
        CountryCase{u"124", std::nullopt, std::nullopt},
        CountryCase{u"CAN ", std::nullopt, std::nullopt},
        CountryCase{u"", std::nullopt, std::nullopt}));

TEST(CountryTable, everyCodeOnceThreeCapitalsWithBothNames) {
    const auto table = card::countryCodes();
    EXPECT_EQ(table.size(), 249u);
    std::set<std::u16string_view> codes;
    for (const auto& country : table) {
        // In UTF-8 each letter A-Z takes one byte, so three bytes that all pass the range test
        // below are exactly three capitals.
        const std::string code = base::toUtf8(country.alpha3);
        EXPECT_TRUE(code.size() == 3 && std::all_of(code.begin(), code.end(),
                                                    [](char c) { return c >= 'A' && c <= 'Z'; }))
            << code;
        EXPECT_FALSE(country.chinese.empty()) << code;
        EXPECT_FALSE(country.english.empty()) << code;
        // insert gives false in second when the code is already present, so the message can name
        // the repeated code, which the set's size could not.
        EXPECT_TRUE(codes.insert(country.alpha3).second) << code << " twice";
    }
}

// Keeps the order cardCodeNames gives, so comparing two lists checks the order and number of keys
// as well as the names. The names are copied because the cards in the test below are temporaries.
std::vector<std::pair<std::string, std::optional<std::u16string>>> namesOf(
    const card::DecodedCardText& decoded) {
    std::vector<std::pair<std::string, std::optional<std::u16string>>> out;
    for (const auto& [key, name] : card::cardCodeNames(decoded)) out.emplace_back(key, owned(name));
    return out;
}

TEST(CardCodeNames, eachLayoutGivesItsKeysWithNullOutsideTheTables) {
    using Names = decltype(namesOf({}));
    EXPECT_EQ(namesOf(cardtest::decodedCard(CardLayout::StandardLayout,
                                            {{"sex", u"2"}, {"ethnicity", u"04"}})),
              (Names{{"sex_name", u"女"}, {"ethnicity_name", u"藏"}}));
    EXPECT_EQ(namesOf(cardtest::decodedCard(CardLayout::StandardLayout,
                                            {{"sex", u"X"}, {"ethnicity", u"60"}})),
              (Names{{"sex_name", std::nullopt}, {"ethnicity_name", std::nullopt}}));
    EXPECT_EQ(namesOf(cardtest::decodedCard(CardLayout::LayoutJ, {{"sex", u"1"}})),
              (Names{{"sex_name", u"男"}}));
    EXPECT_EQ(namesOf(cardtest::decodedCard(CardLayout::LayoutI,
                                            {{"sex", u"2"}, {"nationality", u"CAN"}})),
              (Names{{"sex_name", u"女"},
                     {"nationality_name_zh", u"加拿大"},
                     {"nationality_name_en", u"Canada"}}));
    EXPECT_EQ(namesOf(cardtest::decodedCard(CardLayout::LayoutI,
                                            {{"sex", u"1"}, {"nationality", u"ZZZ"}})),
              (Names{{"sex_name", u"男"},
                     {"nationality_name_zh", std::nullopt},
                     {"nationality_name_en", std::nullopt}}));
}

}  // namespace
