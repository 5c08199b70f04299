#include "serve/runtime/accesslog.h"

#include <array>

#include "reader/portproblem.h"
#include "serve/runtime/log.h"

namespace serve {

std::string_view loggedPath(std::string_view path) {
    static constexpr std::array<std::string_view, 5> kOwn{"/", "/v1/card", "/v1/status",
                                                          "/v1/events", "/v1/client.js"};
    for (std::string_view own : kOwn)
        if (path == own) return own;
    return "other";
}

std::string accessLogText(std::string_view loggedOrigin, std::string_view path, int status,
                          std::chrono::milliseconds duration) {
    return std::string(loggedOrigin) + " " + std::string(loggedPath(path)) + " " +
           std::to_string(status) + " " + std::to_string(duration.count()) + "ms";
}

void writeAccessLog(std::string_view loggedOrigin, std::string_view path, int status,
                    std::chrono::steady_clock::time_point started) {
    const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    writeLog(accessLogText(loggedOrigin, path, status, duration));
}

std::optional<std::string> readerLogText(const reader::StepFailure& failure) {
    if (!failure.portProblem) return std::nullopt;
    return "reader " + std::string(reader::readStepName(failure.step)) + " " +
           std::to_string(failure.code) + " " + reader::portProblemText(*failure.portProblem);
}

void writeReaderLog(const reader::StepFailure& failure) {
    if (auto text = readerLogText(failure)) writeLog(std::move(*text));
}

}  // namespace serve
