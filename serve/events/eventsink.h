// Where the service's events go. The machine's log where it has one the
// service can reach: on Linux the journal, when standard error is the
// journal's stream (a systemd unit); on Windows the Application event log
// as well. Elsewhere, and for whatever the machine's log does not take,
// `fallback`: the line the program has always written.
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

// This process's sink: the machine's log as above, else `fallback`.
EventSink systemEventSink(EventSink fallback);

// JOURNAL_STREAM's value, "device:inode" in decimal; nullopt when `value`
// is not of that form.
struct StreamIdentity {
    unsigned long long device;
    unsigned long long inode;
    bool operator==(const StreamIdentity&) const = default;
};
std::optional<StreamIdentity> parseJournalStream(std::string_view value);

}  // namespace serve::events
