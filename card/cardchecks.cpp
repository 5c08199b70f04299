#include "card/cardchecks.h"

#include <array>

namespace card {
namespace {

constexpr std::size_t kIdNumberLength = 18;
constexpr std::size_t kBirthDateAt = 6;
constexpr std::size_t kSexDigitAt = 16;

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

bool allDigits(std::u16string_view text) {
    for (char16_t c : text)
        if (!isDigit(c)) return false;
    return true;
}

int number(std::u16string_view digits) {
    int value = 0;
    for (char16_t c : digits) value = value * 10 + (c - u'0');
    return value;
}

int daysInMonth(int year, int month) {
    static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The first 17 characters of an identity number when they are all digits.
std::optional<std::u16string_view> idDigits(std::u16string_view idNumber) {
    const auto first17 = idNumber.substr(0, kIdNumberLength - 1);
    if (first17.size() != kIdNumberLength - 1 || !allDigits(first17)) return std::nullopt;
    return first17;
}

bool idCheckDigitPasses(std::u16string_view idNumber) {
    const auto expected = idCheckCharacter(idNumber.substr(0, kIdNumberLength - 1));
    return idNumber.size() == kIdNumberLength && expected && idNumber.back() == *expected;
}

std::optional<bool> idBirthDateMatches(std::u16string_view idNumber, std::u16string_view birth) {
    const auto digits = idDigits(idNumber);
    if (!digits) return std::nullopt;
    return digits->substr(kBirthDateAt, 8) == birth;
}

std::optional<bool> idSexMatches(std::u16string_view idNumber, std::u16string_view sex) {
    const auto digits = idDigits(idNumber);
    if (!digits || (sex != u"1" && sex != u"2")) return std::nullopt;
    const bool oddDigit = ((*digits)[kSexDigitAt] - u'0') % 2 == 1;
    return oddDigit == (sex == u"1");
}

std::optional<bool> datesInOrder(std::u16string_view issue, std::u16string_view expiry) {
    if (!isCalendarDate(issue)) return std::nullopt;
    if (expiry == kLongTermExpiry) return true;
    if (!isCalendarDate(expiry)) return std::nullopt;
    return issue < expiry;  // YYYYMMDD digits compare as the dates do
}

}  // namespace

std::optional<char16_t> idCheckCharacter(std::u16string_view first17) {
    static constexpr std::array<int, 17> kWeights{7, 9, 10, 5,  8, 4, 2, 1, 6,
                                                  3, 7, 9,  10, 5, 8, 4, 2};
    static constexpr std::u16string_view kCharacters = u"10X98765432";
    if (first17.size() != kWeights.size() || !allDigits(first17)) return std::nullopt;
    int sum = 0;
    for (std::size_t i = 0; i < kWeights.size(); ++i) sum += (first17[i] - u'0') * kWeights[i];
    return kCharacters[sum % 11];
}

bool isCalendarDate(std::u16string_view text) {
    if (text.size() != 8 || !allDigits(text)) return false;
    const int year = number(text.substr(0, 4));
    const int month = number(text.substr(4, 2));
    const int day = number(text.substr(6, 2));
    return year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

std::vector<CardCheck> checkCard(const DecodedCardText& card) {
    const bool layoutI = card.layout == CardLayout::LayoutI;
    const auto issue = fieldValueOf(card, layoutI ? "issue_date" : "valid_from");
    const auto expiry = fieldValueOf(card, layoutI ? "expiry_date" : "valid_until");
    std::vector<CardCheck> checks{
        {"id_check_digit", std::nullopt},
        {"id_birth_date", std::nullopt},
        {"id_sex", std::nullopt},
        {"issue_date", isCalendarDate(issue)},
        {"expiry_date", expiry == kLongTermExpiry || isCalendarDate(expiry)},
        {"dates_in_order", datesInOrder(issue, expiry)},
    };
    if (!layoutI) {
        const auto idNumber = fieldValueOf(card, "id_number");
        checks[0].passed = idCheckDigitPasses(idNumber);
        checks[1].passed = idBirthDateMatches(idNumber, fieldValueOf(card, "birth_date"));
        checks[2].passed = idSexMatches(idNumber, fieldValueOf(card, "sex"));
    }
    return checks;
}

}  // namespace card
