// The card file parser: a described card's text record decodes back to the
// same fields in every layout; every kind of bad text is refused with a
// reason and a line.
#include "platform/cardfile/cardfile.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/utf.h"
#include "card/cardtext.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct LayoutCase {
    const char* layout;
    card::CardLayout expected;
    Fields fields;  // every field but type_mark; some at their longest
};

void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.layout;
}

const LayoutCase kLayouts[] = {
    {"standard",
     card::CardLayout::StandardLayout,
     {{"name", "一二三四五六七八九十一二三四五"},  // 15 characters, the most it holds
      {"sex", "1"},
      {"ethnicity", "01"},
      {"birth_date", "19900307"},
      {"address", "虚构省示例市测试区样本路8号"},
      {"id_number", "999999199003070015"},
      {"issuing_authority", "示例市公安局测试分局"},
      {"valid_from", "20150301"},
      {"valid_until", "长期"}}},
    {"J",
     card::CardLayout::LayoutJ,
     {{"name", "示例乙"},
      {"sex", "2"},
      {"birth_date", "19880812"},
      {"address", ""},
      {"id_number", "999999198808120026"},
      {"issuing_authority", "示例市公安局测试分局"},
      {"valid_from", "20190901"},
      {"valid_until", "20240901"},
      {"permit_number", "H99999901"},
      {"issue_count", "01"}}},
    {"I",
     card::CardLayout::LayoutI,
     {{"english_name", "SAMPLE, TESTCASE EXAMPLE WITH A NAME SIXTY CHARACTERS LONG.."},  // 60
      {"sex", "1"},
      {"card_number", "ZZZ999999990001"},
      {"nationality", "ZZZ"},
      {"chinese_name", "样本·示例"},
      {"issue_date", "20230115"},
      {"expiry_date", "20330115"},
      {"birth_date", "19850615"},
      {"card_version", "02"},
      {"authority_code", "9999"}}},
};

std::string cardText(const std::string& layout, const Fields& fields) {
    std::string text = "layout = " + layout + "\nportrait = face.png\n";
    for (const auto& [key, value] : fields) text += key + " = " + value + "\n";
    return text;
}

class CardFileLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(CardFileLayoutTest, TextRecordDecodesBackToTheSameFields) {
    const LayoutCase& c = GetParam();
    const auto result = cardfile::parseCardFile(cardText(c.layout, c.fields));
    ASSERT_TRUE(result.card) << cardfile::describe(*result.error);
    EXPECT_EQ(result.card->layout, c.expected);
    EXPECT_EQ(result.card->portrait, "face.png");
    EXPECT_FALSE(result.card->fingerprint);

    const card::DecodedCardText decoded = card::DecodeCardText(result.card->text);
    EXPECT_EQ(decoded.layout, c.expected);
    std::set<std::size_t> fieldBytes;
    for (const card::CardField& field : decoded.fields) {
        for (std::size_t i = 0; i < field.definition->bytes; ++i)
            fieldBytes.insert(field.definition->offset + i);
        if (field.definition->key == "type_mark") {
            EXPECT_EQ(field.value, std::u16string(1, char16_t(c.layout[0])));
            continue;
        }
        std::string expected = "(missing)";
        for (const auto& [key, value] : c.fields)
            if (key == field.definition->key) expected = value;
        EXPECT_EQ(base::toUtf8(field.value), expected) << field.definition->key;
    }
    for (std::size_t i = 0; i < card::kCardTextBytes; ++i) {
        if (fieldBytes.contains(i)) continue;
        EXPECT_EQ(result.card->text[i], 0) << "byte " << i << " outside every field";
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, CardFileLayoutTest, testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.layout); });

TEST(CardFileSyntax, AcceptsByteOrderMarkCrLfCommentsAndBlanks) {
    const std::string text =
        "\xEF\xBB\xBF# a comment\r\n"
        "\r\n"
        "  layout\t=  J  \r\n"
        "type_mark = J\r\n"
        "name = 示例乙\r\n"
        "sex = 2\r\n"
        "birth_date = 19880812\r\n"
        "address = 样本路 #12\r\n"  // a '#' inside a value is kept
        "id_number = 999999198808120026\r\n"
        "issuing_authority =\r\n"
        "valid_from = 20190901\r\n"
        "valid_until = 20240901\r\n"
        "permit_number = H99999901\r\n"
        "issue_count = 01\r\n"
        "   # indented comment\r\n"
        "portrait = photos/face one.png\r\n"
        "fingerprint = finger.bin";  // no final line break
    const auto result = cardfile::parseCardFile(text);
    ASSERT_TRUE(result.card) << cardfile::describe(*result.error);
    EXPECT_EQ(result.card->layout, card::CardLayout::LayoutJ);
    EXPECT_EQ(result.card->portrait, "photos/face one.png");
    EXPECT_EQ(result.card->fingerprint, std::optional<std::string>("finger.bin"));
    const auto decoded = card::DecodeCardText(result.card->text);
    EXPECT_EQ(decoded.fields[3].definition->key, "address");
    EXPECT_EQ(base::toUtf8(decoded.fields[3].value), "样本路 #12");
    EXPECT_EQ(decoded.fields[5].definition->key, "issuing_authority");
    EXPECT_EQ(decoded.fields[5].value, u"");
}

struct ErrorCase {
    const char* name;
    std::string text;
    int line;
    std::vector<std::string> mentions;  // each must appear in the message
};

void PrintTo(const ErrorCase& c, std::ostream* out) {
    *out << c.name;
}

const std::string kStandardBody =
    "sex = 1\nethnicity = 01\nbirth_date = 19900307\naddress = 路\nid_number = 1\n"
    "issuing_authority = 局\nvalid_from = 2015\nvalid_until = 2035\nportrait = p.png\n";

const ErrorCase kErrors[] = {
    {"OverlongField",
     "layout = standard\nname = 一二三四五六七八九十一二三四五六\n" + kStandardBody,
     2,
     {"'name'", "too long", "16", "at most 15", "30 bytes"}},
    {"OverlongAsciiInLayoutI",
     "layout = I\nnationality = ABCD\n",
     2,
     {"'nationality'", "at most 3", "6 bytes", "the I layout"}},
    {"UnknownKey",
     "layout = standard\nname = x\nnickname = y\n" + kStandardBody,
     3,
     {"unknown key 'nickname'"}},
    {"FieldOfAnotherLayout",
     "layout = standard\nname = x\npermit_number = H1\n" + kStandardBody,
     3,
     {"'permit_number'", "standard layout"}},
    {"TypeMarkInStandard",
     "layout = standard\nname = x\ntype_mark = J\n" + kStandardBody,
     3,
     {"'type_mark'"}},
    {"TypeMarkDisagrees", "layout = I\ntype_mark = J\n", 2, {"'type_mark' must be I"}},
    {"MissingFields",
     "layout = standard\nname = x\nportrait = p.png\n",
     0,
     {"missing", "'sex'", "'valid_until'"}},
    {"MissingPortrait",
     "layout = standard\nname = x\n" + kStandardBody.substr(0, kStandardBody.find("portrait")),
     0,
     {"missing 'portrait'"}},
    {"MissingLayout", "name = x\n", 0, {"missing 'layout'"}},
    {"UnknownLayout", "layout = K\n", 1, {"unknown layout 'K'"}},
    {"RepeatedKey",
     "layout = standard\nname = a\nname = b\n",
     3,
     {"'name' is given twice", "line 2"}},
    {"NoEquals", "layout = standard\nname\n", 2, {"key = value"}},
    {"NoKey", "layout = standard\n= value\n", 2, {"missing key"}},
    {"BadUtf8", "layout = standard\nname = \xE4\xB8\n", 2, {"UTF-8"}},
    {"OverlongUtf8Encoding", "layout = standard\nname = \xC0\xAF\n", 2, {"UTF-8"}},
    {"ControlCharacter",
     "layout = standard\nname = a\x01"
     "b\n" +
         kStandardBody,
     2,
     {"'name'", "control character"}},
    {"EmptyPortrait", "layout = standard\nportrait =\n", 2, {"'portrait' names no file"}},
    // A file name cannot hold what a card file cannot write back (a CR
    // before the CR LF line end would be lost on the next read).
    {"ControlCharacterInPortrait",
     "layout = standard\nportrait = p.png\r\r\n",
     2,
     {"'portrait'", "control character"}},
    {"ControlCharacterInFingerprint",
     "layout = standard\nfingerprint = f\x01.bin\n",
     2,
     {"'fingerprint'", "control character"}},
    {"EmptyFingerprint", "layout = standard\nfingerprint = \n", 2, {"'fingerprint' names no file"}},
};

// The values a card text gives its fields, but the layout and type mark
// (which a message may name): a message must repeat none of them, since
// they are a person's data. Values of one byte are left out: such a letter
// or digit turns up in any message.
std::vector<std::string> personalValues(const std::string& text) {
    std::vector<std::string> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, line.find_first_of(" ="));
        std::string value = line.substr(equals + 1);
        value.erase(0, value.find_first_not_of(' '));
        if (key != "layout" && key != "type_mark" && value.size() > 1) values.push_back(value);
    }
    return values;
}

class CardFileErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(CardFileErrorTest, IsRefusedWithAReason) {
    const auto result = cardfile::parseCardFile(GetParam().text);
    ASSERT_FALSE(result.card);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->line, GetParam().line) << result.error->message;
    for (const std::string& mention : GetParam().mentions)
        EXPECT_NE(result.error->message.find(mention), std::string::npos)
            << "'" << mention << "' not in: " << result.error->message;
    for (const std::string& value : personalValues(GetParam().text))
        EXPECT_EQ(result.error->message.find(value), std::string::npos)
            << "the value '" << value << "' repeated in: " << result.error->message;
}

INSTANTIATE_TEST_SUITE_P(Errors, CardFileErrorTest, testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CardFileErrors, MessageNeverRepeatsTheValue) {
    const auto result = cardfile::parseCardFile(
        "layout = standard\nname = 一二三四五六七八九十一二三四五六\n" + kStandardBody);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->message.find("一二三"), std::string::npos);
    EXPECT_EQ(cardfile::describe(*result.error).rfind("line 2: ", 0), 0u);
}

}  // namespace
