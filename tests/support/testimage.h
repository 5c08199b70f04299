// Picture files for tests, without Qt in the test's own code: a plain 24-bit
// BMP writer, and a reader that uses the platform's own image loading (Qt's
// image reader on Linux, the system's bitmap loader on Windows), so a test
// sees a file as an independent program would.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace testimage {

using Rgb = std::array<std::uint8_t, 3>;

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // rows top first, 3 bytes a pixel

    Rgb pixel(int x, int y) const {
        const std::size_t at = (std::size_t(y) * width + x) * 3;
        return {rgb[at], rgb[at + 1], rgb[at + 2]};
    }
};

// Writes a 24-bit uncompressed BMP whose pixel (x, y), counted from the
// top-left corner, is colour(x, y). False when the file cannot be written.
bool writeBmp(const std::filesystem::path& file, int width, int height,
              const std::function<Rgb(int x, int y)>& colour);

// The picture in `file` as the platform's loader reads it; nullopt when it
// cannot be read. Linux: any format Qt reads; Windows: bitmaps (BMP).
std::optional<Image> readPicture(const std::filesystem::path& file);

}  // namespace testimage
