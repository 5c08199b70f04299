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
    int components = 0;  // 1 or 3
    std::vector<std::uint8_t> samples;  // width * height * components
};

struct EncodeSettings {
    float compressionRatio = 0;  // raw size / coded size; 0 = lossless
    int resolutions = 4;         // decomposition levels + 1
};

// A codestream of `image` with the reversible 5/3 wavelet, one quality
// layer and an empty comment; nullopt if OpenJPEG refuses the image or
// settings. REQUIRES: image.samples.size() == width * height * components.
std::optional<std::vector<std::uint8_t>> encodeCodestream(const RawImage& image,
                                                          const EncodeSettings& settings);

inline constexpr std::size_t kPhotoCodestreamMaxBytes = 1024;

// The codestream of at most `maxBytes` with the lowest compression ratio
// (so the highest quality) found by a bisection on the ratio; lossless when
// that fits. nullopt if even a very high ratio does not fit.
std::optional<std::vector<std::uint8_t>> encodeToFit(const RawImage& image,
                                                     std::size_t maxBytes = kPhotoCodestreamMaxBytes);

}  // namespace cardfile
