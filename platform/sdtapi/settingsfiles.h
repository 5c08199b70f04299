// Where the reader library's settings files are on this platform. The files
// hold the same settings as the environment variables (README.md); this seam
// only says where they are, settingstable.h reads and merges them.
#pragma once

#include <filesystem>
#include <vector>

namespace sdtapi {

// The settings files to read, lowest precedence first. A file in the list
// need not exist. Evaluated at every call, so a change of the locations'
// inputs (such as the environment) applies from the next call.
std::vector<std::filesystem::path> settingsFiles();

}  // namespace sdtapi
