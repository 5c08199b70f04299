// The access log: one line a request, holding the caller's origin, the
// path, the status and the duration (log.h stamps the time), and nothing
// else: no other header, no query, no body. The origin is written only when
// it is allowed ("-" when there was none, "other" for any refused one) and
// the path only when it is one of the service's own ("other" for the rest),
// so nothing a caller chose reaches the log. A reader failure whose cause
// the library tells (a port absent, in use, denied) gets a line of its own.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "reader/readsteps.h"

namespace serve {

// The path as logged: `path` itself when it is one of the service's, else "other".
std::string_view loggedPath(std::string_view path);

// One request's line, e.g. "https://desk.example.org /v1/card 200 41ms".
std::string accessLogText(std::string_view loggedOrigin, std::string_view path, int status,
                          std::chrono::milliseconds duration);

// A reader failure's line when the library told why the port cannot be
// used, e.g. "reader get_baud 1 COM3 is in use by another program"; nullopt
// for any other failure.
std::optional<std::string> readerLogText(const reader::StepFailure& failure);

// Logs readerLogText(failure), if any.
void writeReaderLog(const reader::StepFailure& failure);

// Logs accessLogText(...), the duration counted from `started` to now.
void writeAccessLog(std::string_view loggedOrigin, std::string_view path, int status,
                    std::chrono::steady_clock::time_point started);

}  // namespace serve
