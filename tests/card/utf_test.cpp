/*
 * Checks conversion between UTF-16 and UTF-8, including input that is not well formed.
 */
#include "card/utf.h"

#include <gtest/gtest.h>

namespace {

TEST(UtfTest, RoundTripsBmpAndSupplementaryCharacters) {
    const std::u16string text = u"读卡 A\r\n\U0001F600";
    const std::string utf8 = card::toUtf8(text);
    EXPECT_EQ(utf8, "\xE8\xAF\xBB\xE5\x8D\xA1 A\r\n\xF0\x9F\x98\x80");
    EXPECT_EQ(card::fromUtf8(utf8), text);
}

TEST(UtfTest, UnpairedSurrogateBecomesReplacementCharacter) {
    // The literal is split because b would be read as another hex digit of \xBD.
    EXPECT_EQ(card::toUtf8(std::u16string{u'a', u'\xD800', u'b', u'\xDC00'}),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
}

TEST(UtfTest, RejectsMalformedUtf8) {
    // In order: a lone continuation byte, a cut-off character, an overlong slash, an encoded
    // surrogate, a value above U+10FFFF, and a byte UTF-8 never uses.
    for (std::string_view bad : {std::string_view("\x80"), std::string_view("\xE8\xAF"),
                                 std::string_view("\xC0\xAF"), std::string_view("\xED\xA0\x80"),
                                 std::string_view("\xF4\x90\x80\x80"), std::string_view("\xFF")}) {
        EXPECT_FALSE(card::fromUtf8(bad).has_value()) << testing::PrintToString(bad);
    }
}

}  // namespace
