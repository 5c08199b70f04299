// One event for the machine's log: its kind, a line of English text, and
// named fields in a fixed order (the journal's fields; on Windows, the
// message's inserts in the same order). Built only from the service's own
// state: never a card's data or anything a caller sent.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "serve/events/eventkind.h"

namespace serve::events {

struct EventField {
    std::string name;   // upper case, as the journal takes it: "READER_PORT"
    std::string value;  // UTF-8
    bool operator==(const EventField&) const = default;
};

struct ServiceEvent {
    EventKind kind;
    std::string message;  // one line, UTF-8
    std::vector<EventField> fields;

    // The value of field `name`; empty when it has none.
    std::string field(const std::string& name) const;
};

// `summary` is the line the service has always printed at start.
ServiceEvent startedEvent(const std::string& summary, int listenPort, int readerPort,
                          const std::vector<std::string>& origins);
ServiceEvent stoppedEvent(const std::string& how);
// `problem` names the file and the reason; `file` is the reader library's
// or decoder's path ("" when none was found).
ServiceEvent libraryUnusableEvent(const std::string& problem, const std::string& file);
// One event for each line of `problems` (one line per library), each with
// the file among `files` that its line names.
std::vector<ServiceEvent> libraryUnusableEvents(const std::string& problems,
                                                const std::vector<std::string>& files);
ServiceEvent settingsProblemEvent(const std::string& problem);
// `resultCode` and `step` are the last failure's (reader::StepFailure).
ServiceEvent readerUnreachableEvent(int readerPort, int resultCode, const std::string& step,
                                    std::chrono::seconds unreachableFor);
ServiceEvent readerReachableEvent(int readerPort, std::chrono::seconds unreachableFor);
// The refusals counted since the last summary.
ServiceEvent callersRefusedEvent(long otherOrigins, long otherSessions,
                                 std::chrono::seconds countedOver);
// `what` tells the job and the failure's type, never its data.
ServiceEvent jobFailedEvent(const std::string& what);

}  // namespace serve::events
