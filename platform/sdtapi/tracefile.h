// The trace file's own opening (trace.h): lines are appended to the file
// SDTAPI_TRACE names only when it is this account's own regular file, or
// when it does not exist yet (it is then made readable by this account
// only). One implementation per platform (tracefile_posix.cpp,
// tracefile_win32.cpp). No exceptions but std::bad_alloc.
#pragma once

#include <optional>
#include <string>

namespace sdtapi {

// Appends `line` to `file` (UTF-8 name). False when the file is refused or
// cannot be written; then nothing is written anywhere.
bool appendTraceLine(const std::string& file, const std::string& line);

// Why `file` would be refused as it stands now ("is a symbolic link", ...),
// nullopt when lines can go to it or it does not exist yet: for the
// program to tell its user, once, that nothing is traced.
std::optional<std::string> traceFileRefusal(const std::string& file);

}  // namespace sdtapi
