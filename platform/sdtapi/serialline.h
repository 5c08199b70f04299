// Opens a serial port as the host's end of a line. One implementation per
// platform, chosen by the build: termiosline.cpp (POSIX), win32line.cpp.
#pragma once

#include <string>

#include "portopening.h"

namespace sdtapi {

// Opens `path` in raw 8N1 mode at `baud`, for this process alone while the
// line lives (another program opening it meanwhile is refused). When it
// cannot: the cause (absent, in use, access denied, not a serial line, line
// settings refused) and the system's error number.
PortOpening openSerialLine(const std::string& path, int baud);

}  // namespace sdtapi
