// A port problem (readsteps.h's PortProblem) in words for the user of the
// command line and of the service: a stable name for each cause and one line
// naming the port, the cause and the system's own text for its error.
#pragma once

#include <string>
#include <string_view>

#include "reader/readsteps.h"

namespace reader {

// "opens", "not_a_port", "no_device", "bad_setting", "absent", "in_use",
// "access_denied", "not_serial_line", "line_failed", "internal_error",
// "no_usb_support", "no_usb_reader", "held_by_driver", "not_a_reader";
// "unknown" for a cause the library added later.
std::string_view portCauseName(int cause);

// For example "COM3 is in use by another program (system error 5: Access
// is denied.)"; the system's part only when there is an error number.
std::string portProblemText(const PortProblem& problem);

}  // namespace reader
