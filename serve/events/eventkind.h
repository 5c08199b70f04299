// The kinds of event the service reports to the machine's own log (the
// journal on Linux, the Application event log on Windows), each with an
// identifier that never changes, so that monitoring can filter on it.
// No event ever carries a card's data or anything a caller sent.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace serve::events {

enum class EventKind {
    Started,            // listening: the port and the allowed origins
    Stopped,            // stopped serving
    LibraryUnusable,    // the reader library or photo decoder: the file and the reason
    SettingsProblem,    // a settings file or machine policy the service could not use as given
    ReaderUnreachable,  // the reader has not answered for more than a minute
    ReaderReachable,    // the reader answers again after ReaderUnreachable
    CallersRefused,     // callers refused (other origins, other sessions): at most one an hour
    JobFailed,          // a reader job failed inside the service
};

enum class Severity { Information, Warning, Error };

struct EventKindInfo {
    EventKind kind;
    // The event ID Event Viewer shows (the low 16 bits of the message's ID).
    std::uint16_t windowsEventId;
    // The journal's MESSAGE_ID: 128 bits as 32 lower-case hexadecimal digits.
    std::string_view messageId;
    Severity severity;
    // A stable English name, "reader_unreachable".
    std::string_view name;
};

inline constexpr std::array<EventKindInfo, 8> kEventKinds{{
    {EventKind::Started, 1000, "819a67f3103c496a8d86a73374c51518", Severity::Information,
     "started"},
    {EventKind::Stopped, 1001, "133db0bd89944457ae752ba7ef9f7439", Severity::Information,
     "stopped"},
    {EventKind::LibraryUnusable, 1100, "1616c7abfb124fed84f643fb8f6bd56c", Severity::Error,
     "library_unusable"},
    {EventKind::SettingsProblem, 1101, "4fd2151b295c46f8bf2b8201dc5b309e", Severity::Warning,
     "settings_problem"},
    {EventKind::ReaderUnreachable, 1200, "1af1694d1d9d47e69904af4f0dc022f1", Severity::Warning,
     "reader_unreachable"},
    {EventKind::ReaderReachable, 1201, "bbe9cf375b994314bf7ccbd9fd4bbac5", Severity::Information,
     "reader_reachable"},
    {EventKind::CallersRefused, 1300, "ab43a247bd77413993a3960698fbed04", Severity::Warning,
     "callers_refused"},
    {EventKind::JobFailed, 1400, "a33798714ce848a09167b5c0f3b5eb69", Severity::Error, "job_failed"},
}};

const EventKindInfo& eventKindInfo(EventKind kind);

// The syslog priority the journal files it under: 6 information, 4
// warning, 3 error.
int journalPriority(Severity severity);

}  // namespace serve::events
