// The simulator's commands on its standard input, one a line, each answered
// with one line: "ok" (with a value where one is asked for), or "error: "
// and the reason.
//   remove              take the card out of the field
//   place               put the card back
//   place FILE          put the card image FILE in the field instead
//   fault NAME on|off   switch a fault (device::faultName) on or off
//   heard WHAT          "ok N": how many of WHAT the device has heard so far
//   wait WHAT N         "ok" once the device has heard N of WHAT in all; an
//                       error when that takes longer than kWaitLimit
// WHAT is "frames" (every whole frame), "searches", "selections" or "reads"
// (either read of the base records). A driver waits for the host's next
// exchanges with them: `heard searches` gives N, `wait searches N+3` returns
// once the host has searched three more times.
// Blank lines are ignored (no answer).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sim/ptysimulator.h"

namespace sim {

inline constexpr std::chrono::seconds kWaitLimit{30};

// Applies `line` to `simulator`; the answer line without its line feed, or
// nullopt for a blank line. A failed command changes nothing.
std::optional<std::string> runSimCommand(std::string_view line, PtySimulator& simulator);

}  // namespace sim
