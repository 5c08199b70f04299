// The photo decoder's work behind unpack(): the description of results and
// pixels is in decode.cpp's opening comment and README.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "unpackresult.h"

namespace dllfile {

inline constexpr std::size_t kPhotoRecordBytes = 1024;

// Decodes the photo record `block` into `pixels` (38,556 bytes written on
// success, none otherwise). May throw std::bad_alloc; unpack() catches it.
UnpackResult decodePhotoRecord(std::span<const std::uint8_t> block, unsigned char* pixels);

}  // namespace dllfile
