#include "serve/accesslog.h"

#include <array>
#include <cstdio>
#include <ctime>

#include "reader/portproblem.h"

namespace serve {

std::string_view loggedPath(std::string_view path) {
    static constexpr std::array<std::string_view, 5> kOwn{"/", "/v1/card", "/v1/status",
                                                          "/v1/events", "/v1/client.js"};
    for (std::string_view own : kOwn)
        if (path == own) return own;
    return "other";
}

namespace {

std::string timeStamp(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return stamp;
}

void writeLine(const std::string& line) {
    const std::string withEnd = line + "\n";
    std::fwrite(withEnd.data(), 1, withEnd.size(), stderr);
}

}  // namespace

std::string accessLogLine(std::chrono::system_clock::time_point when, std::string_view loggedOrigin,
                          std::string_view path, int status, std::chrono::milliseconds duration) {
    return timeStamp(when) + " " + std::string(loggedOrigin) + " " + std::string(loggedPath(path)) +
           " " + std::to_string(status) + " " + std::to_string(duration.count()) + "ms";
}

void writeAccessLog(std::string_view loggedOrigin, std::string_view path, int status,
                    std::chrono::steady_clock::time_point started) {
    const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    writeLine(
        accessLogLine(std::chrono::system_clock::now(), loggedOrigin, path, status, duration));
}

std::optional<std::string> readerLogLine(std::chrono::system_clock::time_point when,
                                         const reader::StepFailure& failure) {
    if (!failure.portProblem) return std::nullopt;
    return timeStamp(when) + " reader " + std::string(reader::readStepName(failure.step)) + " " +
           std::to_string(failure.code) + " " + reader::portProblemText(*failure.portProblem);
}

void writeReaderLog(const reader::StepFailure& failure) {
    if (const auto line = readerLogLine(std::chrono::system_clock::now(), failure))
        writeLine(*line);
}

}  // namespace serve
