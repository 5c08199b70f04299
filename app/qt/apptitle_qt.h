// The application's title in the Qt window (app/core/programtitle.h for the rule),
// lowered in case by Qt.
#pragma once

#include <QString>

namespace app {

// The title for the program file at `programPath`; either separator, '/' or
// '\\', ends the directory part.
QString titleFromProgramPath(const QString& programPath);

// The title of the running program. REQUIRES: a QCoreApplication exists.
QString applicationTitle();

}  // namespace app
