#include "photo/gfunction.h"

#include <algorithm>

#include "photo/file.h"

namespace photo {

int SwapBR(const std::uint8_t* source, int sourceLength, std::uint8_t* destination,
           int& destinationLength, int width, int height) {
    const long long rowBytes = static_cast<long long>(width) * 3;
    const long long stride = ((rowBytes + 3) / 4) * 4;
    if (rowBytes * height != sourceLength) return -1;
    if (destinationLength < swapBROutputBytes(width, height)) return -2;

    std::fill_n(destination, destinationLength, std::uint8_t{0});
    for (long long y = 0; y < height; ++y) {
        const std::uint8_t* from = source + y * rowBytes;
        std::uint8_t* to = destination + y * stride;
        for (long long x = 0; x < width; ++x, from += 3, to += 3) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
        }
    }
    destinationLength = static_cast<int>(stride * height);
    return 0;
}

int SaveBufferToFile(const std::filesystem::path& fileName, const std::uint8_t* buffer,
                     int length) {
    if (buffer == nullptr) return 0;
    ExclusiveFile file = ExclusiveFile::create(fileName);  // throws base::PlatformError
    return file.writeAll(buffer, length);
}

}  // namespace photo
