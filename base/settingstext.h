// Settings files as people's editors save them, decoded to UTF-8 lines for
// the reader library's and the service's parsers. The encoding:
//   - a byte order mark says it: UTF-8, UTF-16 LE or UTF-16 BE;
//   - without one, bytes that are all valid UTF-8 are UTF-8;
//   - anything else is in the system's legacy code page: on Windows the ANSI
//     code page (GBK on a Chinese system), converted to UTF-8; on POSIX the
//     bytes are taken as they are.
// Lines end in LF or CR LF. No exceptions but std::bad_alloc: the reader
// library uses this inside its C functions.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

inline constexpr std::size_t kMaxSettingsFileBytes = 64 * 1024;

struct SettingsLine {
    int number = 0;       // from 1
    std::string text;     // UTF-8 without its line end; empty when `problem` is set
    std::string problem;  // why the line cannot be read; empty when it can
};

// Every line of a settings file's `bytes`, a blank one included; a final
// line end starts no further line. A line that is not text in the file's
// encoding, or holds a NUL character, carries a problem instead of text.
std::vector<SettingsLine> decodeSettingsText(std::string_view bytes);

struct SettingsFile {
    enum class State { Missing, Unreadable, Read };
    State state = State::Missing;
    std::string problem;              // Unreadable: why ("larger than 64 KiB", ...)
    std::vector<SettingsLine> lines;  // Read: the decoded lines
};

// Reads and decodes `file`: Missing when it does not exist, Unreadable when
// it is not a regular file, cannot be read or is larger than
// kMaxSettingsFileBytes.
SettingsFile readSettingsFile(const std::filesystem::path& file);

// One line of text without a byte order mark that is not UTF-8, as UTF-8:
// on Windows converted from the ANSI code page (nullopt when it is not
// valid there), on POSIX the bytes as they are. One implementation per
// platform.
std::optional<std::string> utf8FromLegacyText(std::string_view bytes);

}  // namespace base
