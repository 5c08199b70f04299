// Where the reader library's settings files are on this platform, and the
// device a serial port reaches when no setting names one. The files
// hold the same settings as the environment variables (README.md); this seam
// only says where they are, settingstable.h reads and merges them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace sdtapi {

// The settings files to read, lowest precedence first. A file in the list
// need not exist. Evaluated at every call, so a change of the locations'
// inputs (such as the environment) applies from the next call.
std::vector<std::filesystem::path> settingsFiles();

// The device of serial port `port` (1-16) when no setting names one:
// /dev/ttyS0 for port 1 on POSIX, COM1 on Windows.
std::string defaultSerialPath(int port);

}  // namespace sdtapi
