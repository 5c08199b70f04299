// The faults the device model can be switched into, and their names on
// command lines and in the reader library's settings.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace device {

enum class Fault {
    NoCard,         // no card in the field: search, select and reads answer 80
    SelectFailure,  // select answers 81
    ReadFailure,    // 30 01 and 30 10 answer 41
    NoFingerprint,  // 30 10 answers 21 (module without the fingerprint command)
    BadChecksum,    // every answer's checksum byte is wrong
    Truncated,      // every answer stops halfway through its body
    Garbage,        // noise bytes go out before every answer
    Silence,        // commands are ignored, nothing is answered
    Oversize,       // answers carry more data than the host's buffers hold
};

inline constexpr std::array<Fault, 9> kAllFaults{
    Fault::NoCard,        Fault::SelectFailure, Fault::ReadFailure,
    Fault::NoFingerprint, Fault::BadChecksum,   Fault::Truncated,
    Fault::Garbage,       Fault::Silence,       Fault::Oversize,
};

// "no-card", "select-failure", "read-failure", "no-fingerprint",
// "bad-checksum", "truncated", "garbage", "silence", "oversize".
std::string_view faultName(Fault fault);
std::optional<Fault> faultFromName(std::string_view name);

}  // namespace device
