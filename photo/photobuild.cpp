#include "photo/photobuild.h"

#include <algorithm>
#include <cassert>

#include "photo/bitmapheader.h"
#include "photo/gfunction.h"

namespace photo {
namespace {

// The two checks SwapBR makes of its arguments hold for the photo's fixed
// sizes, so the conversion below always succeeds and fills the pixel area.
static_assert(kDecodedPhotoBytes == kPhotoWidth * 3 * kPhotoHeight,
              "the decoded photo is the source length SwapBR expects");
static_assert(kBitmapPixelBytes == swapBROutputBytes(kPhotoWidth, kPhotoHeight),
              "the pixel area is exactly what SwapBR produces");
static_assert(kBitmapPixelBufferBytes >= kBitmapPixelBytes);
static_assert(kBitmapFileBytes == kBitmapHeaderBytes + kBitmapPixelBytes);

}  // namespace

std::vector<std::uint8_t> buildPhotoBitmap(const std::uint8_t* decodedPhoto) {
    // Header plus pixel buffer, one byte longer than the file it becomes.
    std::vector<std::uint8_t> bitmap(kBitmapHeaderBytes + kBitmapPixelBufferBytes, 0);
    std::copy(kBitmapFileHeader.begin(), kBitmapFileHeader.end(), bitmap.begin());
    std::copy(kBitmapInfoHeader.begin(), kBitmapInfoHeader.end(),
              bitmap.begin() + kBitmapFileHeader.size());

    int pixelLength = kBitmapPixelBytes;
    [[maybe_unused]] const int swapped =
        SwapBR(decodedPhoto, kDecodedPhotoBytes, bitmap.data() + kBitmapHeaderBytes, pixelLength,
               kPhotoWidth, kPhotoHeight);
    assert(swapped == 0 && pixelLength == kBitmapPixelBytes);
    bitmap.resize(kBitmapFileBytes);
    return bitmap;
}

PhotoBuildResult BuildPhotoFile(const std::uint8_t* decodedPhoto,
                                const std::filesystem::path& file) {
    const std::vector<std::uint8_t> bitmap = buildPhotoBitmap(decodedPhoto);
    if (SaveBufferToFile(file, bitmap.data(), kBitmapFileBytes) != kBitmapFileBytes) {
        return PhotoBuildResult::SaveFailed;
    }
    return PhotoBuildResult::Done;
}

}  // namespace photo
