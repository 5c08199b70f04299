// Settings files as editors save them: each encoding and line end decoded to
// the same UTF-8 lines, and lines that cannot be decoded named by number.
#include "base/settingstext.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf.h"
#include "utf16.h"

namespace {

using testsupport::utf16WithBom;

// "名=张三" and a second line, as one line list: number, then text or "!problem".
const std::string kName = "\xE5\x90\x8D=\xE5\xBC\xA0\xE4\xB8\x89";  // 名=张三 in UTF-8

std::string describe(const std::vector<base::SettingsLine>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += std::to_string(line.number) +
                (line.problem.empty() ? ":" + line.text : "!" + line.problem) + "|";
    return text;
}

struct DecodeCase {
    const char* what;
    std::string bytes;
    std::string lines;  // describe()'s form
};

void PrintTo(const DecodeCase& c, std::ostream* out) {
    *out << c.what;
}

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, GivesTheSameLinesWhateverTheEncoding) {
    EXPECT_EQ(describe(base::decodeSettingsText(GetParam().bytes)), GetParam().lines);
}

const std::string kTwoLines = "1:" + kName + "|2:# x|";

INSTANTIATE_TEST_SUITE_P(
    Encodings, DecodeTest,
    testing::Values(
        DecodeCase{"UTF-8, LF", kName + "\n# x\n", kTwoLines},
        DecodeCase{"UTF-8, CR LF, no final line end", kName + "\r\n# x", kTwoLines},
        DecodeCase{"UTF-8 with BOM", "\xEF\xBB\xBF" + kName + "\r\n# x\r\n", kTwoLines},
        DecodeCase{"UTF-16 LE with BOM", utf16WithBom(u"名=张三\r\n# x\r\n", false), kTwoLines},
        DecodeCase{"UTF-16 BE with BOM", utf16WithBom(u"名=张三\n# x\n", true), kTwoLines},
        DecodeCase{"UTF-16 beyond the BMP", utf16WithBom(u"a=\U0001F600\n", false),
                   "1:a=\xF0\x9F\x98\x80|"},
        DecodeCase{"blank lines keep their numbers", "\n\r\nA=1\n", "1:|2:|3:A=1|"},
        DecodeCase{"empty file", "", ""}, DecodeCase{"BOM alone", "\xEF\xBB\xBF", ""},
        DecodeCase{"UTF-16 unpaired surrogate named by line",
                   utf16WithBom(u"A=1\nB=\xD800x\nC=3\n", false),
                   "1:A=1|2!not UTF-16 text (an unpaired surrogate)|3:C=3|"},
        DecodeCase{"UTF-16 odd byte count", utf16WithBom(u"A=1\n", false) + "x",
                   "1:A=1|2!ends in half a UTF-16 character|"},
        DecodeCase{"UTF-8 BOM then a line that is not UTF-8",
                   "\xEF\xBB\xBF"
                   "A=1\nB=\xC3\n",
                   "1:A=1|2!not UTF-8 text|"},
        DecodeCase{"UTF-16 without BOM: NUL characters", std::string("A\0=\0001\0\n\0", 8),
                   "1!holds a NUL character (UTF-16 without a byte order mark?)|2!holds a NUL "
                   "character (UTF-16 without a byte order mark?)|"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// GBK bytes (no BOM, not UTF-8): the system's code page on Windows, where
// the tests run with a Chinese one under Wine; the bytes as they are on POSIX.
TEST(LegacyText, TakesTextThatIsNotUtf8InTheSystemsCodePage) {
    const std::string gbk = "A=\xD5\xC5\xC8\xFD\n";  // 张三 in GBK
    const auto lines = base::decodeSettingsText(gbk);
    ASSERT_EQ(lines.size(), 1u);
#ifdef _WIN32
    if (GetACP() != 936)
        GTEST_SKIP() << "needs the Chinese code page 936 (LANG=zh_CN.UTF-8 under Wine)";
    EXPECT_EQ(lines[0].text, "A=\xE5\xBC\xA0\xE4\xB8\x89");
#else
    EXPECT_EQ(lines[0].text, "A=\xD5\xC5\xC8\xFD");
#endif
}

TEST(Utf8, RefusesOverlongSurrogatesAndBeyondUnicode) {
    for (const std::string& bad :
         {std::string("\xC0\xAF"), std::string("\xE0\x80\xAF"), std::string("\xED\xA0\x80"),
          std::string("\xF4\x90\x80\x80"), std::string("\xE5\x90"), std::string("\x80")})
        EXPECT_FALSE(base::isUtf8(bad)) << testing::PrintToString(bad);
    EXPECT_TRUE(base::isUtf8("A=\xE5\xBC\xA0\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"));
}

}  // namespace
