// The application's title, the caption of every message box: the program
// file's name without its directory, cut before its first dot, with every
// character after the first in lower case ("IDCARD-Reader.exe" gives
// "Idcard-reader"). The main window keeps its own caption.
#pragma once

#include <QString>

namespace app {

// The title for the program file at `programPath`; either separator, '/' or
// '\\', ends the directory part.
QString titleFromProgramPath(const QString& programPath);

// The title of the running program. REQUIRES: a QCoreApplication exists.
QString applicationTitle();

}  // namespace app
