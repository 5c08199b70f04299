#include <QImage>
#include <QImageReader>
#include <QString>

#include "base/platformerror.h"
#include "cli/consoleview.h"

namespace cli {

void ConsoleView::loadPicture(const std::filesystem::path& file) {
    QImageReader reader(QString::fromStdU16String(file.u16string()));
    const QImage picture = reader.read();
    if (picture.isNull()) {
        throw base::PlatformError("Cannot load the picture from \"" + file.string() +
                                  "\": " + reader.errorString().toStdString());
    }
    m_pictureLoaded = true;
}

}  // namespace cli
