// The Windows event log's view of an event kind: the source the service and
// the tray report under, and each kind's message ID in the message table
// the programs carry (eventmessages.mc), whose severity bits stand above
// the event ID that Event Viewer shows.
#pragma once

#include <cstdint>

#include "serve/events/eventkind.h"

namespace serve::events {

inline constexpr wchar_t kEventSourceName[] = L"idcard-reader";

// The message table's ID of `info`'s message: severity in the top two bits
// (01 information, 10 warning, 11 error), the event ID in the low 16.
constexpr std::uint32_t windowsMessageId(const EventKindInfo& info) {
    const std::uint32_t severityBits = info.severity == Severity::Error     ? 3u
                                       : info.severity == Severity::Warning ? 2u
                                                                            : 1u;
    return severityBits << 30 | info.windowsEventId;
}

}  // namespace serve::events
