#include <windows.h>

#include <string>
#include <vector>

#include "base/widetext_win32.h"
#include "serve/events/eventsink.h"
#include "serve/events/windowseventid.h"

namespace serve::events {
namespace {

WORD eventType(Severity severity) {
    switch (severity) {
        case Severity::Information:
            return EVENTLOG_INFORMATION_TYPE;
        case Severity::Warning:
            return EVENTLOG_WARNING_TYPE;
        case Severity::Error:
            return EVENTLOG_ERROR_TYPE;
    }
    return EVENTLOG_INFORMATION_TYPE;
}

// One entry in the Application log under our source; its inserts are the
// event's fields in order, as the message table's texts number them.
bool reportToEventLog(HANDLE source, const ServiceEvent& event) {
    const EventKindInfo& info = eventKindInfo(event.kind);
    std::vector<std::wstring> inserts;
    for (const EventField& field : event.fields) inserts.push_back(base::wideFromUtf8(field.value));
    std::vector<LPCWSTR> pointers;
    for (const std::wstring& insert : inserts) pointers.push_back(insert.c_str());
    return ReportEventW(source, eventType(info.severity), 0, windowsMessageId(info), nullptr,
                        static_cast<WORD>(pointers.size()), 0,
                        pointers.empty() ? nullptr : pointers.data(), nullptr) != 0;
}

}  // namespace

MachineLog machineLog() {
    // Kept for the process's lifetime: events come until its last moment.
    static const HANDLE source = RegisterEventSourceW(nullptr, kEventSourceName);
    if (source == nullptr) return {};
    return {[](const ServiceEvent& event) { return reportToEventLog(source, event); }, false};
}

}  // namespace serve::events
