// Decodes a J2K codestream with OpenJPEG back into a RawImage, so that the
// encoder can measure the quality of its candidates. For our own freshly
// encoded codestreams only: it does none of the photo decoder's hostile
// input checks (platform/dllfile).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "portraitencoder.h"

namespace cardfile {

// nullopt when OpenJPEG cannot decode `codestream` or its components differ
// in size or are not 8-bit unsigned.
std::optional<RawImage> decodeCodestream(std::span<const std::uint8_t> codestream);

// Peak signal-to-noise ratio of `decoded` against `original` in dB
// (infinity when they are equal). REQUIRES: both have the same shape.
double psnr(const RawImage& original, const RawImage& decoded);

}  // namespace cardfile
