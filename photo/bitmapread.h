// Reading a bitmap file back: whether its bytes are a whole, uncompressed
// bitmap a decoder can draw, and its layout, without drawing it. What the
// command-line reader does with "zp1.bmp" where a window would show it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace photo {

struct BitmapLayout {
    int width = 0;
    int height = 0;  // rows, always positive
    bool topDown = false;
    int bitsPerPixel = 0;
    std::size_t pixelOffset = 0;  // where the first row starts in the file
    std::size_t stride = 0;       // bytes per row, padded to 4
};

// The layout, or the reason (an English phrase) in `problem` when the bytes
// are not a bitmap this reader decodes whole: not "BM" with headers of a
// known size, a width or height of 0, planes other than 1, bits per pixel
// other than 1, 4, 8, 16, 24 or 32, compression other than none (or bit
// fields at 16 and 32 bits), a colour table or pixel rows cut short.
struct BitmapReading {
    std::optional<BitmapLayout> layout;
    std::string problem;
};
BitmapReading readBitmapLayout(std::span<const std::uint8_t> bytes);

// Reads `file` and checks it as above. Throws base::PlatformError
// "Cannot load the picture from "<file>": <reason>" when the file cannot be
// read, is larger than 64 MiB or is not such a bitmap.
BitmapLayout readBitmapFile(const std::filesystem::path& file);

}  // namespace photo
