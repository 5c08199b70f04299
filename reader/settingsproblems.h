// What the reader library in use says is wrong in its settings files, for a
// program to tell its user: our library's SDTAPI_SettingsProblems, looked up
// at run time (a maker's library has none, and then nothing is told).
#pragma once

#include <string>
#include <vector>

#include "reader/readerlibrary.h"

namespace reader {

// Each problem as "FILE line N: reason" (UTF-8), in the library's order;
// empty when the library has no settingsProblems function or it fails.
std::vector<std::string> settingsProblems(const ReaderLibrary& library);

}  // namespace reader
