// Checks a photo block's JPEG 2000 codestream structure before OpenJPEG
// sees any of it. OpenJPEG allocates from the header's values (image and
// tile sizes, layer and level counts) before it can tell that they are
// absurd, so a few flipped bytes could make one decode take seconds and
// gigabytes. This walk reads only the marker segments, allocates nothing,
// and admits only what our photos use, within limits that keep a decode
// small:
//   SOC, then SIZ: 102 x 126, no image or tile offsets, 3 components of
//     8-bit unsigned samples without subsampling, Rsiz 0 to 2, at most 16
//     tiles;
//   main and tile-part headers: only COD, COC, QCD, QCC and COM; no
//     user-defined precincts, at most 5 decomposition levels and 8 layers,
//     code-blocks within the standard's bounds, no HT code-blocks;
//   tile parts: SOT segments chained by their lengths (Psot) inside the
//     block, ending in EOC or in a last tile part of length 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "unpackresult.h"

namespace dllfile {

inline constexpr std::uint32_t kPhotoWidth = 102;
inline constexpr std::uint32_t kPhotoHeight = 126;
inline constexpr std::uint16_t kPhotoComponents = 3;

inline constexpr unsigned kMaxDecompositionLevels = 5;
inline constexpr unsigned kMaxLayers = 8;
inline constexpr unsigned kMaxTiles = 16;

// kUnpackOk when `codestream` passes the walk described above; otherwise
// kUnpackNotCodestream, kUnpackUnsupported or kUnpackCorrupt.
UnpackResult checkCodestream(std::span<const std::uint8_t> codestream);

}  // namespace dllfile
