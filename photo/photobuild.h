// Builds the photo bitmap from the decoder's pixels, in memory or written to
// "zp1.bmp" in the current working directory: the same bytes either way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace photo {

inline constexpr const char* kPhotoFileName = "zp1.bmp";

// The pixel conversion cannot fail: the photo's sizes are fixed and checked
// when this is compiled. Only writing the file can.
enum class PhotoBuildResult { Done, SaveFailed };

// REQUIRES: decodedPhoto holds at least 38,556 bytes: 126 rows of 102
// pixels, 3 bytes each, first row at the bottom of the picture.
// Writes the 38,862-byte bitmap to `file` ("zp1.bmp" in the working
// directory unless told otherwise), replacing any file of that name that
// SaveBufferToFile may replace; SaveFailed when fewer bytes were written.
// Throws base::PlatformError when the file cannot be created.
PhotoBuildResult BuildPhotoFile(const std::uint8_t* decodedPhoto,
                                const std::filesystem::path& file = kPhotoFileName);

// REQUIRES: as BuildPhotoFile. The 38,862 bytes BuildPhotoFile would write;
// touches no file.
std::vector<std::uint8_t> buildPhotoBitmap(const std::uint8_t* decodedPhoto);

}  // namespace photo
