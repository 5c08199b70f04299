// Environment variables as UTF-8: on Windows read from the UTF-16
// environment (the narrow one is in the ANSI code page), on POSIX the bytes
// as they are.
#pragma once

#include <optional>
#include <string>

namespace base {

// The value of variable `name` (ASCII), nullopt when it is not set.
std::optional<std::string> utf8Environment(const std::string& name);

}  // namespace base
