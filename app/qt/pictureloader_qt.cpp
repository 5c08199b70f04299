#include "app/qt/pictureloader_qt.h"

#include <QByteArray>
#include <QFile>
#include <cstdint>

#include "base/platformerror.h"
#include "photo/bitmapcheck.h"

namespace app {
namespace {

[[noreturn]] void fail(const QString& fileName, const QString& reason) {
    throw base::PlatformError(
        QStringLiteral("Cannot load the picture \"%1\": %2").arg(fileName, reason).toStdString());
}

}  // namespace

QImage loadPictureFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) fail(fileName, file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) fail(fileName, file.errorString());
    if (!photo::bitmapRowsComplete(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                   std::size_t(bytes.size())))
        fail(fileName, QStringLiteral("the file ends before the last row of pixels"));
    QImage image;
    if (!image.loadFromData(bytes))
        fail(fileName, QStringLiteral("not a picture in a known format"));
    return image;
}

}  // namespace app
