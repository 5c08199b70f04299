#include "photo/photobuild.h"

#include <algorithm>

#include "photo/bitmapheader.h"
#include "photo/gfunction.h"

namespace photo {
namespace {

// Header plus pixel area, one byte longer than the file it becomes; on
// success `length` is the file's length.
PhotoBuildResult buildBuffer(const std::uint8_t* decodedPhoto, std::vector<std::uint8_t>& bitmap,
                             int& length) {
    bitmap.assign(kBitmapHeaderBytes + kBitmapPixelBufferBytes, 0);
    std::copy(kBitmapFileHeader.begin(), kBitmapFileHeader.end(), bitmap.begin());
    std::copy(kBitmapInfoHeader.begin(), kBitmapInfoHeader.end(),
              bitmap.begin() + kBitmapFileHeader.size());

    int pixelLength = kBitmapPixelBytes;
    if (SwapBR(decodedPhoto, kDecodedPhotoBytes, bitmap.data() + kBitmapHeaderBytes, pixelLength,
               kPhotoWidth, kPhotoHeight) != 0) {
        return PhotoBuildResult::ConversionFailed;
    }
    length = pixelLength + kBitmapHeaderBytes;
    return PhotoBuildResult::Done;
}

}  // namespace

PhotoBuildResult BuildPhotoFile(const std::uint8_t* decodedPhoto) {
    std::vector<std::uint8_t> bitmap;
    int length = 0;
    const PhotoBuildResult built = buildBuffer(decodedPhoto, bitmap, length);
    if (built != PhotoBuildResult::Done) return built;
    if (SaveBufferToFile(kPhotoFileName, bitmap.data(), length) != length) {
        return PhotoBuildResult::SaveFailed;
    }
    return PhotoBuildResult::Done;
}

PhotoBuildResult BuildPhotoBitmap(const std::uint8_t* decodedPhoto,
                                  std::vector<std::uint8_t>& bitmap) {
    int length = 0;
    const PhotoBuildResult built = buildBuffer(decodedPhoto, bitmap, length);
    if (built != PhotoBuildResult::Done) {
        bitmap.clear();
        return built;
    }
    bitmap.resize(static_cast<std::size_t>(length));
    return PhotoBuildResult::Done;
}

}  // namespace photo
