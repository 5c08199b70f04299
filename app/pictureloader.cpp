#include "app/pictureloader.h"

#include "photo/platformerror.h"

#include <QByteArray>
#include <QFile>

#include <cstdint>
#include <cstdlib>

namespace app {
namespace {

[[noreturn]] void fail(const QString& fileName, const QString& reason)
{
    throw photo::PlatformError(
        QStringLiteral("Cannot load the picture \"%1\": %2").arg(fileName, reason).toStdString());
}

std::uint32_t littleEndian32(const QByteArray& bytes, int offset)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | std::uint8_t(bytes[offset + i]);
    return value;
}

std::uint16_t littleEndian16(const QByteArray& bytes, int offset)
{
    return std::uint16_t(std::uint8_t(bytes[offset]) | std::uint8_t(bytes[offset + 1]) << 8);
}

// For an uncompressed bitmap with an info header of 40 bytes or more: false
// when the file ends before the last pixel row it declares.
bool bitmapRowsComplete(const QByteArray& bytes)
{
    constexpr int kFileHeader = 14;
    if (bytes.size() < kFileHeader + 40 || littleEndian32(bytes, kFileHeader) < 40)
        return true;  // too short or an old header: the decoder judges it
    const std::uint32_t pixelOffset = littleEndian32(bytes, 10);
    const std::int64_t width = std::int32_t(littleEndian32(bytes, 18));
    const std::int64_t height = std::llabs(std::int32_t(littleEndian32(bytes, 22)));
    const std::uint16_t bitsPerPixel = littleEndian16(bytes, 28);
    const std::uint32_t compression = littleEndian32(bytes, 30);
    if (compression != 0 || width <= 0)
        return true;
    const std::int64_t stride = (width * bitsPerPixel + 31) / 32 * 4;
    const std::int64_t available = std::int64_t(bytes.size()) - pixelOffset;
    if (available < 0)
        return height == 0 || stride == 0;
    return stride == 0 || height <= available / stride;
}

}  // namespace

QImage loadPictureFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        fail(fileName, file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        fail(fileName, file.errorString());
    if (bytes.startsWith("BM") && !bitmapRowsComplete(bytes))
        fail(fileName, QStringLiteral("the file ends before the last row of pixels"));
    QImage image;
    if (!image.loadFromData(bytes))
        fail(fileName, QStringLiteral("not a picture in a known format"));
    return image;
}

}  // namespace app
