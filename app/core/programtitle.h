// The application's title, the caption of every message box: the program
// file's name without its directory, cut before its first dot, with every
// character after the first in lower case ("C:\Tools\IDCARD-Reader.exe"
// gives "Idcard-reader"). The main window keeps its own caption. Each
// window lowers the case its toolkit's way.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace app {

using LowerCase = std::function<std::u16string(std::u16string_view)>;

// The title for the program file at `programPath`; either separator, '/' or
// '\\', ends the directory part. A first character written as a surrogate
// pair is kept whole.
std::u16string titleFromProgramPath(std::u16string_view programPath, const LowerCase& lowerCase);

}  // namespace app
