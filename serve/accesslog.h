// The access log: one line a request on standard error, holding the time,
// the caller's origin, the path, the status and the duration, and nothing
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

// One log line without its line feed, e.g.
// "2026-01-02T03:04:05Z https://desk.example.org /v1/card 200 41ms".
std::string accessLogLine(std::chrono::system_clock::time_point when, std::string_view loggedOrigin,
                          std::string_view path, int status, std::chrono::milliseconds duration);

// A reader failure's line when the library told why the port cannot be
// used, e.g. "2026-01-02T03:04:05Z reader get_baud 1 COM3 is in use by
// another program"; nullopt for any other failure.
std::optional<std::string> readerLogLine(std::chrono::system_clock::time_point when,
                                         const reader::StepFailure& failure);

// Writes readerLogLine(now, failure) and a line feed to standard error, if any.
void writeReaderLog(const reader::StepFailure& failure);

// Writes accessLogLine(...) and a line feed to standard error.
void writeAccessLog(std::string_view loggedOrigin, std::string_view path, int status,
                    std::chrono::steady_clock::time_point started);

}  // namespace serve
