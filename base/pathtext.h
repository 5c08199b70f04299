// File names as the program's text: UTF-8 inside, whatever the system's own
// form is (UTF-16 on Windows, bytes on POSIX). Every path made from a
// string, or shown as one, goes through these two, never through a narrow
// std::filesystem::path constructor or path::string(), which on Windows
// take the ANSI code page (or fail).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace base {

// On POSIX the bytes as they are; on Windows `utf8` is read as UTF-8.
std::filesystem::path pathFromUtf8(std::string_view utf8);

// The inverse: on POSIX the bytes as they are, on Windows UTF-8.
std::string utf8FromPath(const std::filesystem::path& path);

}  // namespace base
