// JSON text made pure ASCII: every character above U+007F written as a
// \uXXXX escape (lower-case hex; a surrogate pair above U+FFFF), all else
// unchanged. A JSON reader gets the same values back whatever code page it
// decodes the bytes with, as Windows' shells do with a program's output.
#pragma once

#include <string>
#include <string_view>

namespace cardjson {

// `json` must be UTF-8 (outside strings JSON holds ASCII only). A byte that
// starts no valid UTF-8 sequence becomes \ufffd.
std::string escapeNonAscii(std::string_view json);

}  // namespace cardjson
