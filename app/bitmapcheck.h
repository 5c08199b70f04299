// A check both picture loaders make before decoding a bitmap file, so that a
// file cut short is an error rather than a partly drawn picture.
#pragma once

#include <cstddef>
#include <cstdint>

namespace app {

// For an uncompressed bitmap ("BM", info header of 40 bytes or more): false
// when the `size` bytes at `bytes` end before the last pixel row the header
// declares. True for anything else (other formats, old or short headers,
// compressed bitmaps): the decoder judges those.
bool bitmapRowsComplete(const std::uint8_t* bytes, std::size_t size);

}  // namespace app
