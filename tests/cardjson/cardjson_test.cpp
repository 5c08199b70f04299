// The card's fields as JSON (cardjson/): the card object idcard-read prints
// and the service sends, the strings it is made of, its ASCII-only form,
// and the base64 of the photo's bytes.
#include "cardjson/cardjson.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "card/cardtext.h"
#include "cardjson/asciijson.h"
#include "cardjson/photorecord.h"
#include "utf16.h"

namespace {

// Inputs of zero to six bytes cover each remainder of three: one byte left over ends in ==, two
// end in =, and none leaves no padding.
TEST(Base64, matchesTheStandardVectors) {
    const auto encode = [](std::string_view text) {
        return cardjson::base64({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    };
    EXPECT_EQ(encode(""), "");
    EXPECT_EQ(encode("f"), "Zg==");
    EXPECT_EQ(encode("fo"), "Zm8=");
    EXPECT_EQ(encode("foo"), "Zm9v");
    EXPECT_EQ(encode("foob"), "Zm9vYg==");
    EXPECT_EQ(encode("fooba"), "Zm9vYmE=");
    EXPECT_EQ(encode("foobar"), "Zm9vYmFy");
    // Bytes above 0x7F would show a sign extension error. FF FE FD splits into the six-bit values
    // 63, 63, 59 and 61, which are written //79.
    const std::uint8_t high[] = {0xFF, 0xFE, 0xFD};
    EXPECT_EQ(cardjson::base64(high), "//79");
}

TEST(CardJson, layoutNameAndEveryFieldUnderItsKeyEscaped) {
    card::CardTextRecord record{};
    testsupport::writeUtf16(record, 0, u"名\"a\\b");           // name: quote and backslash
    testsupport::writeUtf16(record, 30, u"\n");                // sex: a line feed
    testsupport::writeUtf16(record, 52, u"\x01\x1f\t\r\x7f");  // address: control characters
    testsupport::writeUtf16(record, 122, u"\xD800x");  // identity number: an unpaired surrogate
    testsupport::writeUtf16(record, 248, u"J");

    // Comparing the whole text fixes the order of members too: layout, raw fields, names, then
    // checks. An empty field stays an empty string, while a name that is not found is null. A
    // missing date fails its own check, but the order of two missing dates is null.
    EXPECT_EQ(cardjson::cardJson(card::DecodeCardText(record)),
              "{\"layout\":\"J\",\"name\":\"名\\\"a\\\\b\",\"sex\":\"\\n\",\"birth_date\":\"\","
              "\"address\":\"\\u0001\\u001f\\t\\r\x7f\",\"id_number\":\"\xEF\xBF\xBDx\","
              "\"issuing_authority\":\"\",\"valid_from\":\"\",\"valid_until\":\"\","
              "\"permit_number\":\"\",\"issue_count\":\"\",\"type_mark\":\"J\","
              "\"sex_name\":null,\"checks\":{\"id_check_digit\":false,\"id_birth_date\":null,"
              "\"id_sex\":null,\"issue_date\":false,\"expiry_date\":false,"
              "\"dates_in_order\":null}}");
}

// A record with type mark `mark` ('I', 'J', or 0 for the standard layout)
// holding `values` at its layout's offsets.
card::CardTextRecord recordOf(char16_t mark,
                              std::vector<std::pair<std::string_view, std::u16string>> values) {
    card::CardTextRecord record{};
    if (mark) testsupport::writeUtf16(record, 248, std::u16string(1, mark));
    // Uses the mark just stored, so the offsets below belong to the layout that decoding will
    // choose.
    const auto layout = card::layoutForTypeMark(mark);
    // A key the layout lacks is skipped silently, and a value's length is not compared with its
    // field, so callers must pass keys of the right layout and values that fit.
    for (const auto& [key, value] : values)
        for (const auto& field : card::layoutFields(layout))
            if (field.key == key) testsupport::writeUtf16(record, field.offset, value);
    return record;
}

// The card JSON from its first member after the raw fields to its end.
std::string tailOf(const card::CardTextRecord& record) {
    const std::string json = cardjson::cardJson(card::DecodeCardText(record));
    // The search cannot match inside a field's value, because a quote there is written with a
    // backslash before it.
    const auto start = json.find(",\"sex_name\":");
    // start + 1 drops the comma. If the member is missing, the whole JSON comes back, so the
    // failed comparison shows everything that was written.
    return start == std::string::npos ? json : json.substr(start + 1);
}

struct NamesAndChecks {
    // Ends up in the test's name through the lambda below, so it must be unique and hold only
    // letters, digits and underscores.
    const char* name;
    card::CardTextRecord record;
    std::string tail;  // the members after the raw fields, written out
};

void PrintTo(const NamesAndChecks& row, std::ostream* out) {
    *out << row.name;
}

class CardJsonNamesAndChecks : public testing::TestWithParam<NamesAndChecks> {};

TEST_P(CardJsonNamesAndChecks, followTheRawFields) {
    EXPECT_EQ(tailOf(GetParam().record), GetParam().tail);
}

// In 99999920000229006X, characters 7 to 14 are the birth date, and the 17th, an even 6, means
// female, so sex 1 gives false and sex 7 null. The weighted sum of the digits is 486, and 486 mod
// 11 = 2 calls for a final X, so the same number ending in 1 fails. 30 February fails expiry_date
// and leaves the order null, while two real dates in reverse give false. 长期 passes both as an
// expiry date and in the order check.
INSTANTIATE_TEST_SUITE_P(
    CardJson, CardJsonNamesAndChecks,
    testing::Values(
        NamesAndChecks{"StandardAllPass",
                       recordOf(0, {{"sex", u"2"},
                                    {"ethnicity", u"01"},
                                    {"birth_date", u"20000229"},
                                    {"id_number", u"99999920000229006X"},
                                    {"valid_from", u"20200301"},
                                    {"valid_until", u"长期"}}),
                       "\"sex_name\":\"女\",\"ethnicity_name\":\"汉\",\"checks\":{"
                       "\"id_check_digit\":true,\"id_birth_date\":true,\"id_sex\":true,"
                       "\"issue_date\":true,\"expiry_date\":true,\"dates_in_order\":true}}"},
        NamesAndChecks{"StandardCodesOutsideTablesAndFailingChecks",
                       recordOf(0, {{"sex", u"7"},
                                    {"ethnicity", u"99"},
                                    {"birth_date", u"20000228"},
                                    {"id_number", u"999999200002290061"},
                                    {"valid_from", u"20300301"},
                                    {"valid_until", u"20200301"}}),
                       "\"sex_name\":null,\"ethnicity_name\":null,\"checks\":{"
                       "\"id_check_digit\":false,\"id_birth_date\":false,\"id_sex\":null,"
                       "\"issue_date\":true,\"expiry_date\":true,\"dates_in_order\":false}}"},
        NamesAndChecks{"LayoutJSexDigitDisagrees",
                       recordOf(u'J', {{"sex", u"1"},
                                       {"birth_date", u"20000229"},
                                       {"id_number", u"99999920000229006X"},
                                       {"valid_from", u"20200301"},
                                       {"valid_until", u"20300230"}}),
                       "\"sex_name\":\"男\",\"checks\":{\"id_check_digit\":true,"
                       "\"id_birth_date\":true,\"id_sex\":false,\"issue_date\":true,"
                       "\"expiry_date\":false,\"dates_in_order\":null}}"},
        NamesAndChecks{"LayoutINationalityNamed",
                       recordOf(u'I', {{"sex", u"2"},
                                       {"nationality", u"CIV"},
                                       {"issue_date", u"20230115"},
                                       {"expiry_date", u"20330115"}}),
                       "\"sex_name\":\"女\",\"nationality_name_zh\":\"科特迪瓦\","
                       "\"nationality_name_en\":\"Côte d'Ivoire\",\"checks\":{"
                       "\"id_check_digit\":null,\"id_birth_date\":null,\"id_sex\":null,"
                       "\"issue_date\":true,\"expiry_date\":true,\"dates_in_order\":true}}"},
        NamesAndChecks{"LayoutINationalityOutsideTheStandard",
                       recordOf(u'I', {{"sex", u"1"}, {"nationality", u"ZZZ"}}),
                       "\"sex_name\":\"男\",\"nationality_name_zh\":null,"
                       "\"nationality_name_en\":null,\"checks\":{\"id_check_digit\":null,"
                       "\"id_birth_date\":null,\"id_sex\":null,\"issue_date\":false,"
                       "\"expiry_date\":false,\"dates_in_order\":null}}"}),
    [](const testing::TestParamInfo<NamesAndChecks>& info) { return info.param.name; });

TEST(CardJson, standardAndLayoutIUseTheirOwnKeys) {
    const card::CardTextRecord zero{};
    const std::string standard = cardjson::cardJson(card::DecodeCardText(zero));
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(
        standard.rfind("{\"layout\":\"standard\",\"name\":\"\",\"sex\":\"\",\"ethnicity\":\"\"", 0),
        0u);

    card::CardTextRecord permanent{};
    testsupport::writeUtf16(permanent, 0, u"TEST SAMPLE");
    testsupport::writeUtf16(permanent, 248, u"I");
    const std::string json = cardjson::cardJson(card::DecodeCardText(permanent));
    EXPECT_EQ(json.rfind("{\"layout\":\"I\",\"english_name\":\"TEST SAMPLE\",", 0), 0u);
    // The closing quote is part of the search, so a longer key such as ethnicity_name would not
    // match.
    EXPECT_EQ(json.find("\"ethnicity\""), std::string::npos);
}

struct AwkwardText {
    const char* name;
    std::u16string text;
    std::string json;  // the serialized string value, quotes included
};

void PrintTo(const AwkwardText& row, std::ostream* out) {
    *out << row.name;
}

class JsonTextTable : public testing::TestWithParam<AwkwardText> {};

// The bytes every JSON string the programs write is made of.
TEST_P(JsonTextTable, serializesToTheseBytes) {
    const AwkwardText& row = GetParam();
    // Covers two steps at once: the change from UTF-16 to UTF-8, and the quotes and escapes that
    // Boost.JSON adds. A difference in either fails here.
    EXPECT_EQ(boost::json::serialize(cardjson::jsonText(row.text)), row.json);
}

// The controls row passes its length, 6, because the text starts with a zero unit and would
// otherwise come out empty. D83D DE00 is one character: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
// In the last row each stray half is replaced on its own, four in all, and the x is kept.
INSTANTIATE_TEST_SUITE_P(
    CardJson, JsonTextTable,
    testing::Values(
        AwkwardText{"Empty", u"", "\"\""},
        AwkwardText{"QuoteAndBackslash", u"a\"b\\c", "\"a\\\"b\\\\c\""},
        AwkwardText{"SlashIsLeftAlone", u"1/2", "\"1/2\""},
        AwkwardText{"ShortEscapes", u"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        AwkwardText{"OtherControlsInLowerCaseHex", std::u16string(u"\0\x01\x0b\x0e\x1b\x1f", 6),
                    "\"\\u0000\\u0001\\u000b\\u000e\\u001b\\u001f\""},
        AwkwardText{"DeleteAndSpaceAreRaw", u"\x7f ~", "\"\x7f ~\""},
        AwkwardText{"NonAsciiIsRawUtf8", u"\u00e9\u7532\u2028\u2029\ufeff",
                    "\"\xC3\xA9\xE7\x94\xB2\xE2\x80\xA8\xE2\x80\xA9\xEF\xBB\xBF\""},
        AwkwardText{"SurrogatePairIsOneCharacter", u"\xD83D\xDE00", "\"\xF0\x9F\x98\x80\""},
        AwkwardText{"UnpairedSurrogatesBecomeReplacement", u"\xD800x\xDC00\xDC00\xD800",
                    "\"\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""}),
    [](const testing::TestParamInfo<AwkwardText>& info) { return info.param.name; });

struct AsciiCase {
    const char* name;
    std::string json;
    std::string ascii;
};

void PrintTo(const AsciiCase& row, std::ostream* out) {
    *out << row.name;
}

class AsciiJsonTable : public testing::TestWithParam<AsciiCase> {};

// The Windows build's --json output: ASCII only, the same values.
TEST_P(AsciiJsonTable, escapesEveryCharacterBeyondAscii) {
    const AsciiCase& row = GetParam();
    const std::string ascii = cardjson::escapeNonAscii(row.json);
    EXPECT_EQ(ascii, row.ascii);
    // Parsing both forms shows that escaping changes only the spelling, even where one character
    // turns into two escapes.
    EXPECT_EQ(boost::json::parse(ascii), boost::json::parse(row.json));
}

// Escapes already present and the raw 0x7F are ASCII and stay as they are. Above U+FFFF a
// character needs two escapes: U+20000 less 0x10000 leaves 0x10000, whose upper ten bits, 0x40,
// give d840 and whose lower ten, zero, give dc00.
INSTANTIATE_TEST_SUITE_P(
    CardJson, AsciiJsonTable,
    testing::Values(AsciiCase{"AsciiUnchanged", "{\"a\":\"x\\u0001\\\"/\x7f\",\"b\":null}",
                              "{\"a\":\"x\\u0001\\\"/\x7f\",\"b\":null}"},
                    AsciiCase{"TwoAndThreeByteCharacters", "[\"\xC3\xA9\xE5\xBC\xA0\xE4\xB8\x89\"]",
                              "[\"\\u00e9\\u5f20\\u4e09\"]"},
                    AsciiCase{"KeysToo", "{\"\xE5\x90\x8D\":1}", "{\"\\u540d\":1}"},
                    AsciiCase{"BeyondTheBasicPlaneAsASurrogatePair",
                              "[\"\xF0\x9F\x98\x80\xF0\xA0\x80\x80\"]",
                              "[\"\\ud83d\\ude00\\ud840\\udc00\"]"},
                    AsciiCase{"ByteOrderMarkAndLineSeparator", "[\"\xEF\xBB\xBF\xE2\x80\xA8\"]",
                              "[\"\\ufeff\\u2028\"]"}),
    [](const testing::TestParamInfo<AsciiCase>& info) { return info.param.name; });

// Bytes that are not UTF-8 cannot come from the card JSON; each still
// becomes one replacement character rather than being passed on.
TEST(CardJson, escapingTurnsBytesThatAreNotUtf8IntoReplacements) {
    // C3 expects a continuation byte; the bracket is not one, so only C3 is replaced and the
    // bracket is kept. The encoded surrogate ED A0 80 gives three replacements, one per byte,
    // which makes six with 80, C3 and F8.
    EXPECT_EQ(cardjson::escapeNonAscii("\"\x80\xC3(\xED\xA0\x80\xF8\""),
              "\"\\ufffd\\ufffd(\\ufffd\\ufffd\\ufffd\\ufffd\"");
}

}  // namespace
