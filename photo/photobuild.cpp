#include "photo/photobuild.h"

#include <algorithm>
#include <vector>

#include "photo/bitmapheader.h"
#include "photo/gfunction.h"

namespace photo {

PhotoBuildResult BuildPhotoFile(const std::uint8_t* decodedPhoto) {
    // Header plus pixel area, one byte longer than the file it becomes.
    std::vector<std::uint8_t> bitmap(kBitmapHeaderBytes + kBitmapPixelBufferBytes, 0);
    std::copy(kBitmapFileHeader.begin(), kBitmapFileHeader.end(), bitmap.begin());
    std::copy(kBitmapInfoHeader.begin(), kBitmapInfoHeader.end(),
              bitmap.begin() + kBitmapFileHeader.size());

    int pixelLength = kBitmapPixelBytes;
    if (SwapBR(decodedPhoto, kDecodedPhotoBytes, bitmap.data() + kBitmapHeaderBytes, pixelLength,
               kPhotoWidth, kPhotoHeight) != 0) {
        return PhotoBuildResult::ConversionFailed;
    }
    const int expected = pixelLength + kBitmapHeaderBytes;
    if (SaveBufferToFile(kPhotoFileName, bitmap.data(), expected) != expected) {
        return PhotoBuildResult::SaveFailed;
    }
    return PhotoBuildResult::Done;
}

}  // namespace photo
