#include "base/utf.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace {

TEST(UtfTest, RoundTripsBmpAndSupplementaryCharacters) {
    const std::u16string text = u"读卡 A\r\n\U0001F600";
    const std::string utf8 = base::toUtf8(text);
    EXPECT_EQ(utf8, "\xE8\xAF\xBB\xE5\x8D\xA1 A\r\n\xF0\x9F\x98\x80");
    EXPECT_EQ(base::fromUtf8(utf8), text);
}

TEST(UtfTest, UnpairedSurrogateBecomesReplacementCharacter) {
    EXPECT_EQ(base::toUtf8(std::u16string{u'a', u'\xD800', u'b', u'\xDC00'}),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
}

TEST(UtfTest, RejectsMalformedUtf8) {
    for (std::string_view bad : {std::string_view("\x80"), std::string_view("\xE8\xAF"),
                                 std::string_view("\xC0\xAF"), std::string_view("\xED\xA0\x80"),
                                 std::string_view("\xF4\x90\x80\x80"), std::string_view("\xFF")}) {
        EXPECT_FALSE(base::fromUtf8(bad).has_value()) << testing::PrintToString(bad);
    }
}

// The sequence at the start of the text: its code point and length, or none.
TEST(UtfTest, DecodesTheSequenceAtTheStart) {
    struct Case {
        std::string_view text;
        std::optional<std::pair<char32_t, std::size_t>> sequence;
    };
    for (const Case& c : {Case{"A\xE8", {{U'A', 1}}}, Case{"\xE8\xAF\xBB\x80", {{U'读', 3}}},
                          Case{"\xF0\x9F\x98\x80", {{U'\U0001F600', 4}}},
                          Case{"\xF4\x8F\xBF\xBF", {{U'\U0010FFFF', 4}}}, Case{"", std::nullopt},
                          Case{"\xE8\xAF"
                               "A",
                               std::nullopt},
                          Case{"\xF0\x9F\x98", std::nullopt}, Case{"\xC1\xBF", std::nullopt},
                          Case{"\xF5\x80\x80\x80", std::nullopt}}) {
        const auto sequence = base::decodeUtf8(c.text);
        ASSERT_EQ(sequence.has_value(), c.sequence.has_value()) << testing::PrintToString(c.text);
        if (sequence) {
            EXPECT_EQ(std::pair(sequence->point, sequence->length), *c.sequence)
                << testing::PrintToString(c.text);
        }
    }
}

TEST(UtfTest, StrictConversionRefusesAnUnpairedSurrogate) {
    EXPECT_EQ(base::toUtf8Strictly(u"读\U0001F600"), "\xE8\xAF\xBB\xF0\x9F\x98\x80");
    EXPECT_EQ(base::toUtf8Strictly(std::u16string{u'a', u'\xD800'}), std::nullopt);
    EXPECT_EQ(base::toUtf8Strictly(std::u16string{u'\xDC00', u'b'}), std::nullopt);
}

}  // namespace
