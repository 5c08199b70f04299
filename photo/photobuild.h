// Builds the photo bitmap from the decoder's pixels and writes it to
// "zp1.bmp" in the current working directory.
#pragma once

#include <cstdint>

namespace photo {

inline constexpr const char* kPhotoFileName = "zp1.bmp";

enum class PhotoBuildResult { Done, ConversionFailed, SaveFailed };

// REQUIRES: decodedPhoto holds at least 38,556 bytes: 126 rows of 102
// pixels, 3 bytes each, first row at the bottom of the picture.
// Writes the 38,862-byte bitmap to "zp1.bmp", replacing any file of that
// name. Throws PlatformError when the file cannot be created.
PhotoBuildResult BuildPhotoFile(const std::uint8_t* decodedPhoto);

}  // namespace photo
