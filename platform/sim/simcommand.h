// The simulator's commands on its standard input, one a line, each answered
// with one line: "ok", or "error: " and the reason.
//   remove       take the card out of the field
//   place        put the card back
//   place FILE   put the card image FILE in the field instead
// Blank lines are ignored (no answer).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/sim/ptysimulator.h"

namespace sim {

// Applies `line` to `simulator`; the answer line without its line feed, or
// nullopt for a blank line. A failed command changes nothing.
std::optional<std::string> runSimCommand(std::string_view line, PtySimulator& simulator);

}  // namespace sim
