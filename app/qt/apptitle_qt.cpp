#include "app/qt/apptitle_qt.h"

#include <QCoreApplication>

#include "app/core/programtitle.h"

namespace app {

QString titleFromProgramPath(const QString& programPath) {
    const auto lowerCase = [](std::u16string_view text) {
        return QString::fromUtf16(text.data(), qsizetype(text.size())).toLower().toStdU16String();
    };
    return QString::fromStdU16String(titleFromProgramPath(programPath.toStdU16String(), lowerCase));
}

QString applicationTitle() {
    return titleFromProgramPath(QCoreApplication::applicationFilePath());
}

}  // namespace app
