// Fuzz target: unpack() on any 1,024-byte photo record (shorter inputs are
// zero-padded, as a card's record is). The output buffer is exactly the
// program's 38,857 bytes on the heap, so AddressSanitizer catches a write
// past it. A failure writes nothing at all; a success writes the 38,556
// picture bytes only, and only for a block that OpenJPEG, on its own,
// decodes to a 102 x 126 RGB picture with exactly those pixels.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "abi/dllfile.h"
#include "platform/cardfile/codestreamdecoder.h"

namespace {

constexpr std::size_t kRecordBytes = 1024;
constexpr std::size_t kBufferBytes = 38857;  // the program's pixel buffer
constexpr int kWidth = 102;
constexpr int kHeight = 126;
constexpr std::size_t kPictureBytes = std::size_t{kWidth} * kHeight * 3;
constexpr std::uint8_t kUntouched = 0xA5;

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto record = std::make_unique<char[]>(kRecordBytes);
    std::memset(record.get(), 0, kRecordBytes);
    std::memcpy(record.get(), data, size < kRecordBytes ? size : kRecordBytes);

    auto pixels = std::make_unique<unsigned char[]>(kBufferBytes);
    std::memset(pixels.get(), kUntouched, kBufferBytes);

    const int result = unpack(record.get(), pixels.get(), 0);

    const std::size_t untouchedFrom = result == 1 ? kPictureBytes : 0;
    for (std::size_t i = untouchedFrom; i < kBufferBytes; ++i) require(pixels[i] == kUntouched);
    if (result != 1) {
        require(result >= -5 && result <= -2);
        return 0;
    }

    const auto image = cardfile::decodeCodestream(
        {reinterpret_cast<const std::uint8_t*>(record.get()), kRecordBytes});
    require(image && image->width == kWidth && image->height == kHeight && image->components == 3);
    for (int row = 0; row < kHeight; ++row) {
        const std::uint8_t* from =
            image->samples.data() + std::size_t(kHeight - 1 - row) * kWidth * 3;
        require(std::memcmp(pixels.get() + std::size_t(row) * kWidth * 3, from, kWidth * 3) == 0);
    }
    return 0;
}
