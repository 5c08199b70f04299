// The one parser of a settings line in the form `key = value`, shared by
// the reader library's settings files, the service's serve.conf and card
// files. It splits and trims; each caller judges keys and values, and says
// which characters open a comment.
#pragma once

#include <string_view>

namespace base {

// Spaces and tabs, and a CR a CR LF line end may leave.
inline constexpr std::string_view kLineBlanks = " \t\r";

// `text` without the characters of `blanks` at either end.
std::string_view trimmed(std::string_view text, std::string_view blanks = kLineBlanks);

struct KeyValueLine {
    enum class Kind {
        Nothing,   // a blank line or a comment
        Entry,     // `key` and `value` around the first '='
        NoEquals,  // text without '='
    };
    Kind kind = Kind::Nothing;
    std::string_view text;   // the line without the blanks around it
    std::string_view key;    // Entry: before the first '=', blanks trimmed; may be empty
    std::string_view value;  // Entry: after it, blanks trimmed; may be empty
};

// Splits `line` (without its line end): a comment is a line whose first
// character that is not one of `blanks` is one of `commentMarks`. The views
// point into `line`.
KeyValueLine splitKeyValueLine(std::string_view line, std::string_view commentMarks,
                               std::string_view blanks = kLineBlanks);

}  // namespace base
