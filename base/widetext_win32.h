// UTF-16 (the Windows API's text) to and from UTF-8 (the program's text).
// An unpaired surrogate becomes U+FFFD; invalid UTF-8 the same.
#pragma once

#include <string>
#include <string_view>

namespace base {

std::string utf8FromWide(std::wstring_view wide);
std::wstring wideFromUtf8(std::string_view utf8);

}  // namespace base
