// The checks every front end makes before decoding a bitmap file (the two
// windows' picture loaders, the command-line reader's read-back), so that a
// file cut short is an error rather than a partly drawn picture.
#pragma once

#include <cstddef>
#include <cstdint>

namespace photo {

// For an uncompressed bitmap ("BM", info header of 40 bytes or more): false
// when the `size` bytes at `bytes` end before the last pixel row the header
// declares. True for anything else (other formats, old or short headers,
// compressed bitmaps): the decoder judges those.
bool bitmapRowsComplete(const std::uint8_t* bytes, std::size_t size);

// True when the `size` bytes at `bytes` start with "BM" and hold the whole
// file header and an info header of a known size (12, 40, 52, 56, 108 or 124
// bytes), and the pixel data's offset lies within them. A loader that
// trusts the headers (the system's own, on some systems) is only given
// files that pass.
bool bitmapHeadersComplete(const std::uint8_t* bytes, std::size_t size);

}  // namespace photo
