// The fixed 54-byte header of the photo bitmap: a Windows bitmap file
// header (14 bytes) and info header (40 bytes) for a 102 x 126, 24-bit,
// uncompressed, bottom-up image of 38,862 bytes. Constant templates, never
// computed from a conversion's result.
#pragma once

#include <array>
#include <cstdint>

namespace photo {

inline constexpr int kPhotoWidth = 102;
inline constexpr int kPhotoHeight = 126;
inline constexpr int kDecodedPhotoBytes = kPhotoWidth * 3 * kPhotoHeight;  // 38,556
inline constexpr int kDecodedPhotoBufferBytes = 38857;
inline constexpr int kBitmapHeaderBytes = 54;
inline constexpr int kBitmapPixelBytes = 38808;  // 126 rows x 308
inline constexpr int kBitmapPixelBufferBytes = 38809;
inline constexpr int kBitmapFileBytes = kBitmapHeaderBytes + kBitmapPixelBytes;  // 38,862

inline constexpr std::array<std::uint8_t, 14> kBitmapFileHeader{
    0x42, 0x4D,              // "BM"
    0xCE, 0x97, 0x00, 0x00,  // file size 38,862
    0x00, 0x00, 0x00, 0x00,  // reserved
    0x36, 0x00, 0x00, 0x00,  // pixel data at 54
};

inline constexpr std::array<std::uint8_t, 40> kBitmapInfoHeader{
    0x28, 0x00, 0x00, 0x00,  // header size 40
    0x66, 0x00, 0x00, 0x00,  // width 102
    0x7E, 0x00, 0x00, 0x00,  // height 126 (bottom-up)
    0x01, 0x00,              // planes
    0x18, 0x00,              // 24 bits per pixel
    0x00, 0x00, 0x00, 0x00,  // uncompressed
    0x00, 0x00, 0x00, 0x00,  // image size
    0x00, 0x00, 0x00, 0x00,  // horizontal resolution
    0x00, 0x00, 0x00, 0x00,  // vertical resolution
    0x00, 0x00, 0x00, 0x00,  // colours used
    0x00, 0x00, 0x00, 0x00,  // important colours
};

}  // namespace photo
