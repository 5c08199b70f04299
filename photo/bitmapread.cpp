#include "photo/bitmapread.h"

#include <cerrno>
#include <fstream>
#include <system_error>
#include <vector>

#include "base/platformerror.h"
#include "photo/bitmapcheck.h"

namespace photo {
namespace {

constexpr std::size_t kFileHeader = 14;
constexpr std::size_t kCoreHeader = 12;
constexpr std::uintmax_t kLargestFile = 64 * 1024 * 1024;
constexpr std::uint32_t kUncompressed = 0;
constexpr std::uint32_t kBitFields = 3;

std::uint32_t littleEndian32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[offset + i];
    return value;
}

std::uint16_t littleEndian16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return std::uint16_t(bytes[offset] | bytes[offset + 1] << 8);
}

BitmapReading refused(std::string problem) {
    return {std::nullopt, std::move(problem)};
}

}  // namespace

BitmapReading readBitmapLayout(std::span<const std::uint8_t> bytes) {
    if (!bitmapHeadersComplete(bytes.data(), bytes.size()))
        return refused("not a bitmap file, or its headers are cut short");
    const std::uint32_t infoHeader = littleEndian32(bytes, kFileHeader);
    const bool core = infoHeader == kCoreHeader;
    std::int64_t width, height;
    std::uint16_t planes, bits;
    std::uint32_t compression = kUncompressed, coloursUsed = 0;
    if (core) {
        width = littleEndian16(bytes, 18);
        height = littleEndian16(bytes, 20);
        planes = littleEndian16(bytes, 22);
        bits = littleEndian16(bytes, 24);
    } else {
        width = std::int32_t(littleEndian32(bytes, 18));
        height = std::int32_t(littleEndian32(bytes, 22));
        planes = littleEndian16(bytes, 26);
        bits = littleEndian16(bytes, 28);
        compression = littleEndian32(bytes, 30);
        coloursUsed = littleEndian32(bytes, 46);
    }
    if (width <= 0 || height == 0) return refused("the picture has no pixels");
    if (planes != 1) return refused("a bitmap of " + std::to_string(planes) + " planes");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return refused("a bitmap of " + std::to_string(bits) + " bits per pixel");
    if (compression != kUncompressed && !(compression == kBitFields && (bits == 16 || bits == 32)))
        return refused("a compressed bitmap, which is not decoded here");

    // What lies between the headers and the pixels: the three colour masks
    // of bit fields after a 40-byte header, the colour table below 16 bits.
    std::uint64_t tableEnd = kFileHeader + infoHeader;
    if (compression == kBitFields && infoHeader == 40) tableEnd += 12;
    if (bits <= 8) {
        const std::uint64_t most = std::uint64_t(1) << bits;
        if (coloursUsed > most) return refused("a colour table larger than its bits allow");
        tableEnd += (coloursUsed != 0 ? coloursUsed : most) * (core ? 3 : 4);
    }
    const std::uint32_t pixelOffset = littleEndian32(bytes, 10);
    if (tableEnd > pixelOffset) return refused("the colour table is cut short");

    BitmapLayout layout;
    layout.width = int(width);
    layout.topDown = height < 0;
    layout.height = int(height < 0 ? -height : height);
    layout.bitsPerPixel = bits;
    layout.pixelOffset = pixelOffset;
    layout.stride = std::size_t((std::uint64_t(width) * bits + 31) / 32 * 4);
    const std::uint64_t available = bytes.size() - pixelOffset;
    if (std::uint64_t(layout.height) > available / layout.stride)
        return refused("the file ends before the last row of pixels");
    return {layout, {}};
}

BitmapLayout readBitmapFile(const std::filesystem::path& file) {
    const std::u8string name = file.u8string();
    const auto fail = [&name](const std::string& reason) -> BitmapLayout {
        throw base::PlatformError("Cannot load the picture from \"" +
                                  std::string(name.begin(), name.end()) + "\": " + reason);
    };
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) return fail(error.message());
    if (size > kLargestFile) return fail("the file is too large for a picture");
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return fail(std::generic_category().message(errno));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!stream.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
        return fail("the file cannot be read whole");
    const BitmapReading reading = readBitmapLayout(bytes);
    if (!reading.layout) return fail(reading.problem);
    return *reading.layout;
}

}  // namespace photo
