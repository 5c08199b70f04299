// The access log: one line a request on standard error, holding the time,
// the caller's origin, the path, the status and the duration, and nothing
// else: no other header, no query, no body. The origin is written only when
// it is allowed ("-" when there was none, "other" for any refused one) and
// the path only when it is one of the service's own ("other" for the rest),
// so nothing a caller chose reaches the log.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace serve {

// The path as logged: `path` itself when it is one of the service's, else "other".
std::string_view loggedPath(std::string_view path);

// One log line without its line feed, e.g.
// "2026-01-02T03:04:05Z https://desk.example.org /v1/card 200 41ms".
std::string accessLogLine(std::chrono::system_clock::time_point when, std::string_view loggedOrigin,
                          std::string_view path, int status, std::chrono::milliseconds duration);

// Writes accessLogLine(...) and a line feed to standard error.
void writeAccessLog(std::string_view loggedOrigin, std::string_view path, int status,
                    std::chrono::steady_clock::time_point started);

}  // namespace serve
