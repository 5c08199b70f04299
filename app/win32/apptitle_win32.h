// The application's title in the Windows window (app/core/programtitle.h for the
// rule), lowered in case by the system.
#pragma once

#include <string>
#include <string_view>

namespace app {

// The title for the program file at `programPath`; either separator, '\\' or
// '/', ends the directory part. Lower case is the system's (CharLowerBuffW).
std::wstring titleFromProgramPath(std::wstring_view programPath);

// The title of the running program (GetModuleFileNameW of the executable).
std::wstring applicationTitle();

}  // namespace app
