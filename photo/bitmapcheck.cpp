#include "photo/bitmapcheck.h"

#include <cstdlib>
#include <initializer_list>

namespace photo {
namespace {

std::uint32_t littleEndian32(const std::uint8_t* bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[offset + i];
    return value;
}

std::uint16_t littleEndian16(const std::uint8_t* bytes, std::size_t offset) {
    return std::uint16_t(bytes[offset] | bytes[offset + 1] << 8);
}

}  // namespace

bool bitmapRowsComplete(const std::uint8_t* bytes, std::size_t size) {
    constexpr std::size_t kFileHeader = 14;
    if (size < kFileHeader + 40 || bytes[0] != 'B' || bytes[1] != 'M' ||
        littleEndian32(bytes, kFileHeader) < 40)
        return true;  // not a bitmap, too short or an old header: the decoder judges it
    const std::uint32_t pixelOffset = littleEndian32(bytes, 10);
    const std::int64_t width = std::int32_t(littleEndian32(bytes, 18));
    const std::int64_t height = std::llabs(std::int32_t(littleEndian32(bytes, 22)));
    const std::uint16_t bitsPerPixel = littleEndian16(bytes, 28);
    const std::uint32_t compression = littleEndian32(bytes, 30);
    if (compression != 0 || width <= 0) return true;
    const std::int64_t stride = (width * bitsPerPixel + 31) / 32 * 4;
    const std::int64_t available = std::int64_t(size) - pixelOffset;
    if (available < 0) return height == 0 || stride == 0;
    return stride == 0 || height <= available / stride;
}

bool bitmapHeadersComplete(const std::uint8_t* bytes, std::size_t size) {
    constexpr std::size_t kFileHeader = 14;
    if (size < kFileHeader + 4 || bytes[0] != 'B' || bytes[1] != 'M') return false;
    const std::uint32_t infoHeader = littleEndian32(bytes, kFileHeader);
    bool knownSize = false;
    for (const std::uint32_t known : {12u, 40u, 52u, 56u, 108u, 124u})
        knownSize = knownSize || infoHeader == known;
    return knownSize && size >= kFileHeader + infoHeader &&
           littleEndian32(bytes, 10) >= kFileHeader + infoHeader &&
           littleEndian32(bytes, 10) <= size;
}

}  // namespace photo
