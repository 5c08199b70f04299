// Portraits read with Qt's image readers (any format Qt reads; no display
// needed), scaled with Qt's smooth transformation.
#include <QImage>
#include <QString>

#include "cardbuild.h"

namespace cardfile {
namespace {

// White under any transparency, then 8-bit RGB.
QImage flattened(const QImage& image) {
    if (!image.hasAlphaChannel()) return image.convertToFormat(QImage::Format_RGB888);
    // ARGB32 is not premultiplied, so the colours can be weighted by alpha below, and its pixels
    // can be read as QRgb.
    QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QImage rgb(argb.size(), QImage::Format_RGB888);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        // Fetched anew for each row because Qt pads scan lines to a multiple of 4 bytes.
        std::uint8_t* out = rgb.scanLine(y);
        for (int x = 0; x < argb.width(); ++x) {
            const int alpha = qAlpha(in[x]);
            // Adding 127 rounds to the nearest value. Black at alpha 128 gives (0 + 255 * 127 +
            // 127) / 255 = 127; alpha 0 gives 255 and alpha 255 the value itself.
            const auto over = [alpha](int value) {
                return (value * alpha + 255 * (255 - alpha) + 127) / 255;
            };
            *out++ = static_cast<std::uint8_t>(over(qRed(in[x])));
            *out++ = static_cast<std::uint8_t>(over(qGreen(in[x])));
            *out++ = static_cast<std::uint8_t>(over(qBlue(in[x])));
        }
    }
    return rgb;
}

}  // namespace

std::optional<RawImage> loadPortrait(const std::filesystem::path& file, std::string* error) {
    QImage image;
    if (!image.load(QString::fromStdU16String(file.u16string())) || image.isNull()) {
        if (error)
            *error = fileDisplayName(file) +
                     ": cannot read portrait image (missing, or not an image format Qt reads)";
        return std::nullopt;
    }
    // Flattened before scaling, so that colours hidden under transparent pixels cannot bleed into
    // their neighbours. A 400 x 400 picture becomes 126 x 126, of which the copy below keeps 102
    // columns starting at column 12.
    const QImage covering = flattened(image).scaled(
        kPortraitWidth, kPortraitHeight, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QImage framed =
        covering
            .copy((covering.width() - kPortraitWidth) / 2,
                  (covering.height() - kPortraitHeight) / 2, kPortraitWidth, kPortraitHeight)
            .convertToFormat(QImage::Format_RGB888);
    RawImage portrait{kPortraitWidth, kPortraitHeight, 3, {}};
    portrait.samples.reserve(std::size_t{kPortraitWidth} * kPortraitHeight * 3);
    // A row of 102 * 3 = 306 bytes is padded to 308 in the QImage, while RawImage has no padding,
    // so rows are copied one at a time.
    for (int y = 0; y < kPortraitHeight; ++y) {
        const std::uint8_t* row = framed.constScanLine(y);
        portrait.samples.insert(portrait.samples.end(), row, row + kPortraitWidth * 3);
    }
    return portrait;
}

}  // namespace cardfile
