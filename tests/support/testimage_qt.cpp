#include <QImage>
#include <QString>

#include "testimage.h"

namespace testimage {

std::optional<Image> readPicture(const std::filesystem::path& file) {
    QImage loaded;
    if (!loaded.load(QString::fromStdU16String(file.u16string()))) return std::nullopt;
    const QImage rgb = loaded.convertToFormat(QImage::Format_RGB888);
    Image image{rgb.width(), rgb.height(), {}};
    for (int y = 0; y < rgb.height(); ++y)
        image.rgb.insert(image.rgb.end(), rgb.constScanLine(y),
                         rgb.constScanLine(y) + rgb.width() * 3);
    return image;
}

}  // namespace testimage
