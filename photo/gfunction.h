// General buffer routines: the pixel exchange that turns decoded photo rows
// into bitmap rows, and writing a buffer to a file.
#pragma once

#include <cstdint>
#include <filesystem>

namespace photo {

// The bytes SwapBR produces for `height` rows of `width` 3-byte pixels:
// each row padded to a multiple of 4 bytes (its stride), times `height`.
constexpr long long swapBROutputBytes(int width, int height) {
    const long long rowBytes = static_cast<long long>(width) * 3;
    return ((rowBytes + 3) / 4) * 4 * height;
}

// Copies `height` rows of `width` 3-byte pixels from `source` to
// `destination`, exchanging each pixel's first and third byte and padding
// each row to a multiple of 4 bytes (stride). Rows keep their order.
//   In:  destinationLength = capacity of `destination`.
//   Out: destinationLength = stride * height, on success only.
// Returns 0 on success; -1 when sourceLength != width * 3 * height; -2 when
// the capacity is below swapBROutputBytes(width, height). On -1 and -2 nothing is written.
// On success the whole capacity is zero-filled before the rows are copied.
int SwapBR(const std::uint8_t* source, int sourceLength, std::uint8_t* destination,
           int& destinationLength, int width, int height);

// Writes `length` bytes of `buffer` in one write to `fileName`, afresh
// (ExclusiveFile: on POSIX a new file of mode 0600 that takes the name).
// Returns the count written; 0 when the write fails or `buffer` is null
// (then no file is touched). Never negative. Throws base::PlatformError,
// with the system's reason, when the file cannot be created (read-only,
// locked by another opener, missing directory; on POSIX also a symbolic
// link, not a regular file, or another account's); the existing file is
// then left as it was.
int SaveBufferToFile(const std::filesystem::path& fileName, const std::uint8_t* buffer, int length);

}  // namespace photo
