// Text conversions at the Win32 boundary: the window speaks UTF-16, our C++
// errors carry UTF-8, and the system's own messages in narrow form the ANSI
// code page.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace app {

std::wstring fromUtf16(std::u16string_view text);
std::u16string toUtf16(std::wstring_view text);
std::string toUtf8(std::wstring_view text);

// An error's text as UTF-16: read as UTF-8 when it is valid UTF-8, otherwise
// in the ANSI code page (the system's own messages in narrow form).
std::wstring errorText(std::string_view text);

}  // namespace app
