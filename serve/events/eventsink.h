// Where the service's events go: the machine's log where it has one the
// service can reach (on Linux the journal, when standard error is the
// journal's stream, as in a systemd unit; on Windows the Application event
// log), and the program's own lines wherever that log does not stand in
// for them.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string_view>

#include "serve/events/serviceevent.h"

namespace serve::events {

// Safe from any thread when the functions it calls are.
using EventSink = std::function<void(const ServiceEvent&)>;

// "idcard-serve": SYSLOG_IDENTIFIER on Linux, the program's name in its lines.
inline constexpr std::string_view kServiceIdentifier = "idcard-serve";

struct MachineLog {
    // Sends one event; false when it was not taken (there is no machine
    // log, or it refused). Empty when there is none. Safe from any thread.
    std::function<bool(const ServiceEvent&)> report;
    // Its entries stand in for the lines on standard error, which would
    // reach the same log as plain text (the journal).
    bool replacesStandardError = false;

    // Whether `event`'s line must still be written: after report(event).
    bool tell(const ServiceEvent& event) const {
        const bool taken = report && report(event);
        return !taken || !replacesStandardError;
    }
};

// This process's machine log: the journal when standard error is its
// stream, the Application event log on Windows, else none.
MachineLog machineLog();

// For events while serving: each to `log`, and as `line(event.message)`
// where log.tell() says the line must still be written.
EventSink eventSink(MachineLog log, std::function<void(const std::string&)> line);

// JOURNAL_STREAM's value, "device:inode" in decimal; nullopt when `value`
// is not of that form.
struct StreamIdentity {
    unsigned long long device;
    unsigned long long inode;
    bool operator==(const StreamIdentity&) const = default;
};
std::optional<StreamIdentity> parseJournalStream(std::string_view value);

}  // namespace serve::events
