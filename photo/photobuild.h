// Builds the photo bitmap from the decoder's pixels, in memory or written to
// "zp1.bmp" in the current working directory: the same bytes either way.
#pragma once

#include <cstdint>
#include <vector>

namespace photo {

inline constexpr const char* kPhotoFileName = "zp1.bmp";

enum class PhotoBuildResult { Done, ConversionFailed, SaveFailed };

// REQUIRES: decodedPhoto holds at least 38,556 bytes: 126 rows of 102
// pixels, 3 bytes each, first row at the bottom of the picture.
// Writes the 38,862-byte bitmap to "zp1.bmp", replacing any file of that
// name. Throws base::PlatformError when the file cannot be created.
PhotoBuildResult BuildPhotoFile(const std::uint8_t* decodedPhoto);

// REQUIRES: as BuildPhotoFile. Puts the 38,862 bytes BuildPhotoFile would
// write in `bitmap` and returns Done, or returns ConversionFailed with
// `bitmap` emptied. Never SaveFailed; touches no file.
PhotoBuildResult BuildPhotoBitmap(const std::uint8_t* decodedPhoto,
                                  std::vector<std::uint8_t>& bitmap);

}  // namespace photo
