// Opens a serial port as the host's end of a line. One implementation per
// platform, chosen by the build: termiosline.cpp (POSIX), win32line.cpp.
#pragma once

#include <memory>
#include <string>

#include "platform/protocol/line.h"

namespace sdtapi {

// Opens `path` in raw 8N1 mode at `baud`. nullptr when it cannot be opened
// or is not a serial line.
std::unique_ptr<protocol::Line> openSerialLine(const std::string& path, int baud);

}  // namespace sdtapi
