#include "serve/events/eventkind.h"

namespace serve::events {

const EventKindInfo& eventKindInfo(EventKind kind) {
    for (const EventKindInfo& info : kEventKinds)
        if (info.kind == kind) return info;
    return kEventKinds.front();  // unreachable: the table names every kind
}

int journalPriority(Severity severity) {
    switch (severity) {
        case Severity::Information:
            return 6;
        case Severity::Warning:
            return 4;
        case Severity::Error:
            return 3;
    }
    return 6;
}

}  // namespace serve::events
