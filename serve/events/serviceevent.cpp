#include "serve/events/serviceevent.h"

namespace serve::events {
namespace {

std::string joined(const std::vector<std::string>& values) {
    std::string text;
    for (const std::string& value : values) text += (text.empty() ? "" : " ") + value;
    return text;
}

std::string secondsText(std::chrono::seconds seconds) {
    return std::to_string(seconds.count()) + " s";
}

}  // namespace

std::string ServiceEvent::field(const std::string& name) const {
    for (const EventField& each : fields)
        if (each.name == name) return each.value;
    return {};
}

ServiceEvent startedEvent(const std::string& summary, int listenPort, int readerPort,
                          const std::vector<std::string>& origins) {
    return {EventKind::Started,
            summary,
            {{"LISTEN_PORT", std::to_string(listenPort)},
             {"READER_PORT", std::to_string(readerPort)},
             {"ALLOWED_ORIGINS", joined(origins)}}};
}

ServiceEvent stoppedEvent(const std::string& how) {
    return {EventKind::Stopped, how, {}};
}

ServiceEvent libraryUnusableEvent(const std::string& problem, const std::string& file) {
    return {EventKind::LibraryUnusable, problem, {{"LIBRARY_FILE", file}, {"REASON", problem}}};
}

std::vector<ServiceEvent> libraryUnusableEvents(const std::string& problems,
                                                const std::vector<std::string>& files) {
    std::vector<ServiceEvent> found;
    std::size_t start = 0;
    while (start < problems.size()) {
        std::size_t end = problems.find('\n', start);
        if (end == std::string::npos) end = problems.size();
        const std::string line = problems.substr(start, end - start);
        std::string named;
        for (const std::string& file : files)
            if (!file.empty() && line.find(file) != std::string::npos && file.size() > named.size())
                named = file;
        if (!line.empty()) found.push_back(libraryUnusableEvent(line, named));
        start = end + 1;
    }
    return found;
}

ServiceEvent settingsProblemEvent(const std::string& problem) {
    return {EventKind::SettingsProblem, problem, {{"REASON", problem}}};
}

ServiceEvent readerUnreachableEvent(int readerPort, int resultCode, const std::string& step,
                                    std::chrono::seconds unreachableFor) {
    return {EventKind::ReaderUnreachable,
            "the reader on port " + std::to_string(readerPort) + " has not answered for " +
                secondsText(unreachableFor) + ": result " + std::to_string(resultCode) + " at " +
                step,
            {{"READER_PORT", std::to_string(readerPort)},
             {"RESULT_CODE", std::to_string(resultCode)},
             {"READ_STEP", step},
             {"UNREACHABLE_SECONDS", std::to_string(unreachableFor.count())}}};
}

ServiceEvent readerReachableEvent(int readerPort, std::chrono::seconds unreachableFor) {
    return {EventKind::ReaderReachable,
            "the reader on port " + std::to_string(readerPort) + " answers again after " +
                secondsText(unreachableFor),
            {{"READER_PORT", std::to_string(readerPort)},
             {"UNREACHABLE_SECONDS", std::to_string(unreachableFor.count())}}};
}

ServiceEvent callersRefusedEvent(long otherOrigins, long otherSessions,
                                 std::chrono::seconds countedOver) {
    return {EventKind::CallersRefused,
            "refused in the last " + secondsText(countedOver) + ": " +
                std::to_string(otherOrigins) + " request(s) from origins not allowed, " +
                std::to_string(otherSessions) + " connection(s) from other sessions or accounts",
            {{"REFUSED_ORIGINS", std::to_string(otherOrigins)},
             {"REFUSED_SESSIONS", std::to_string(otherSessions)},
             {"COUNTED_SECONDS", std::to_string(countedOver.count())}}};
}

ServiceEvent jobFailedEvent(const std::string& what) {
    return {EventKind::JobFailed, what, {{"REASON", what}}};
}

}  // namespace serve::events
