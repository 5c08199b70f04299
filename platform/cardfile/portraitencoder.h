// JPEG 2000 encoding of card portraits with OpenJPEG: a raw image to a
// J2K codestream (not JP2), and the search for the best-quality codestream
// that fits the card's 1,024-byte photo record. No Qt; deterministic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace cardfile {

// Samples interleaved per pixel (R, G, B or a single grey), top row first.
struct RawImage {
    int width = 0;
    int height = 0;
    int components = 0;                 // 1 or 3
    std::vector<std::uint8_t> samples;  // width * height * components
};

struct EncodeSettings {
    float compressionRatio = 0;  // raw size / coded size; 0 = lossless
    int resolutions = 4;         // decomposition levels + 1
    bool irreversible = false;   // 9/7 wavelet instead of the reversible 5/3
    int tileSize = 0;            // square tiles of this side; 0 = one tile
};

// A codestream of `image` with one quality layer and an empty comment; nullopt if OpenJPEG refuses
// the image or settings. REQUIRES: image.samples.size() == width * height * components.
std::optional<std::vector<std::uint8_t>> encodeCodestream(const RawImage& image,
                                                          const EncodeSettings& settings);

inline constexpr std::size_t kPhotoCodestreamMaxBytes = 1024;

// The best-quality codestream of at most `maxBytes`: lossless when that
// fits; otherwise, for each of the 5/3 and 9/7 wavelets with 3 and 4
// resolution levels, the lowest compression ratio that fits (bisection),
// and of those the one of highest PSNR. nullopt if nothing fits.
std::optional<std::vector<std::uint8_t>> encodeToFit(
    const RawImage& image, std::size_t maxBytes = kPhotoCodestreamMaxBytes);

}  // namespace cardfile
