/*
 * Translates faults to their text names and back; the switch is the one place that holds the
 * names, and the reverse lookup searches through it.
 */
#include "faults.h"

namespace device {

std::string_view faultName(Fault fault) {
    // Without a default case a compiler can warn when a new fault has no name here.
    switch (fault) {
        case Fault::NoCard:
            return "no-card";
        case Fault::SelectFailure:
            return "select-failure";
        case Fault::ReadFailure:
            return "read-failure";
        case Fault::NoFingerprint:
            return "no-fingerprint";
        case Fault::BadChecksum:
            return "bad-checksum";
        case Fault::Truncated:
            return "truncated";
        case Fault::Garbage:
            return "garbage";
        case Fault::Silence:
            return "silence";
        case Fault::Oversize:
            return "oversize";
    }
    return "";
}

// The match is exact and case-sensitive, and a fault left out of kAllFaults is not found even if
// it has a name.
std::optional<Fault> faultFromName(std::string_view name) {
    for (Fault fault : kAllFaults)
        if (faultName(fault) == name) return fault;
    return std::nullopt;
}

}  // namespace device
