// The one UTF-16 codec at the Windows API: its wide text to and from UTF-8
// (the program's text) and UTF-16 (the card's and the forms' text), and a
// message's narrow text (UTF-8, or the system's in the ANSI code page) to
// wide. An unpaired surrogate becomes U+FFFD; invalid UTF-8 the same.
#pragma once

#include <string>
#include <string_view>

namespace base {

std::string utf8FromWide(std::wstring_view wide);
std::wstring wideFromUtf8(std::string_view utf8);

// The same code units in the other type: wchar_t is UTF-16 on Windows.
std::wstring wideFromUtf16(std::u16string_view utf16);
std::u16string utf16FromWide(std::wstring_view wide);

// A message's text as wide text: read as UTF-8 when it is valid UTF-8,
// otherwise in the ANSI code page (the system's own messages in narrow
// form, a maker's library's problems).
std::wstring wideFromMessage(std::string_view text);

}  // namespace base
