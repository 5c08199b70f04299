// The one UTF-16 codec at the Windows API: wide text to and from UTF-8 and
// UTF-16, and a message's narrow text read as UTF-8 or, when it is not
// UTF-8, in the ANSI code page (936 under the tests' Chinese locale).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/widetext_win32.h"

namespace {

TEST(WideText, Utf8RoundTripsAndBrokenTextBecomesReplacementCharacters) {
    struct Case {
        const char* what;
        std::string utf8;
        std::wstring wide;
    };
    const Case cases[] = {
        {"empty", "", L""},
        {"ASCII", "zp1.bmp", L"zp1.bmp"},
        {"Chinese", "\xE5\xA7\x93\xE5\x90\x8D", L"\u59D3\u540D"},
        {"beyond the basic plane", "\xF0\xA0\x80\x80", L"\xD840\xDC00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base::wideFromUtf8(c.utf8), c.wide) << c.what;
        EXPECT_EQ(base::utf8FromWide(c.wide), c.utf8) << c.what;
    }
    EXPECT_EQ(base::utf8FromWide(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(base::wideFromUtf8("a\xFF"), L"a\uFFFD");
}

TEST(WideText, Utf16IsTheSameCodeUnitsUnchanged) {
    const std::u16string utf16 = u"\u59D3\u540D\xD800x";  // an unpaired surrogate too
    const std::wstring wide = base::wideFromUtf16(utf16);
    ASSERT_EQ(wide.size(), utf16.size());
    for (std::size_t i = 0; i < wide.size(); ++i) EXPECT_EQ(wide[i], wchar_t(utf16[i]));
    EXPECT_EQ(base::utf16FromWide(wide), utf16);
}

TEST(WideText, AMessageIsUtf8WhenItIsAndInTheAnsiCodePageOtherwise) {
    EXPECT_EQ(base::wideFromMessage(""), L"");
    EXPECT_EQ(base::wideFromMessage("\xE6\x97\xA0\xE6\xB3\x95"), L"\u65E0\u6CD5");  // UTF-8
    if (GetACP() != 936) GTEST_SKIP() << "code page " << GetACP() << ", not 936";
    // "无法" in GBK: not UTF-8, so read in the ANSI code page.
    EXPECT_EQ(base::wideFromMessage("\xCE\xDE\xB7\xA8"), L"\u65E0\u6CD5");
}

}  // namespace
