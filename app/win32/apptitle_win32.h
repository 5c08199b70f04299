// The application's title on Windows, the caption of every message box: the
// program file's name without its directory, cut before its first dot, with
// every character after the first in lower case ("C:\Tools\IDCARD-Reader.exe"
// gives "Idcard-reader"). The main window keeps its own caption.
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
