// The bitmap completeness check: a file cut anywhere before its last pixel
// row is refused; whatever the check cannot judge is left to the decoder.
#include "photo/bitmapcheck.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

void put32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = std::uint8_t(value >> (8 * i));
}

// A whole uncompressed bitmap of `width` x `height` pixels at `bits` per pixel.
std::vector<std::uint8_t> bitmap(int width, int height, int bits, std::uint32_t compression = 0) {
    const std::size_t stride = (std::size_t(width) * bits + 31) / 32 * 4;
    const std::size_t rows = std::size_t(height < 0 ? -height : height);
    std::vector<std::uint8_t> bytes(54 + stride * rows, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(bytes, 2, std::uint32_t(bytes.size()));
    put32(bytes, 10, 54);
    put32(bytes, 14, 40);
    put32(bytes, 18, std::uint32_t(width));
    put32(bytes, 22, std::uint32_t(height));
    bytes[26] = 1;
    bytes[28] = std::uint8_t(bits);
    put32(bytes, 30, compression);
    return bytes;
}

TEST(BitmapCheck, WholeFilesPassAndFilesCutBeforeTheLastRowFail) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::size_t cut;  // bytes taken away from the end
        bool complete;
    };
    const Case cases[] = {
        {"photo size, whole", bitmap(102, 126, 24), 0, true},
        {"photo size, last byte missing", bitmap(102, 126, 24), 1, false},
        {"photo size, one row missing", bitmap(102, 126, 24), 308, false},
        {"photo size, header only", bitmap(102, 126, 24), 102 * 3 * 126 + 126 * 2, false},
        {"top-down rows, last byte missing", bitmap(102, -126, 24), 1, false},
        {"top-down rows, whole", bitmap(102, -126, 24), 0, true},
        {"32 bits, whole", bitmap(5, 3, 32), 0, true},
        {"compressed: the decoder judges", bitmap(102, 126, 24, 1), 500, true},
        {"header cut short: the decoder judges", bitmap(102, 126, 24), 102 * 3 * 126 + 252 + 10,
         true},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = c.bytes;
        bytes.resize(bytes.size() - c.cut);
        EXPECT_EQ(photo::bitmapRowsComplete(bytes.data(), bytes.size()), c.complete) << c.what;
    }
}

TEST(BitmapCheck, HeadersAreCompleteOnlyForBitmapFilesWithWholeHeadersAndPixelOffsetInside) {
    const std::vector<std::uint8_t> whole = bitmap(102, 126, 24);
    struct Case {
        const char* what;
        std::size_t keep;           // bytes kept from the start
        std::size_t offset, value;  // one 32-bit field changed (offset 0: none)
        bool complete;
    };
    const Case cases[] = {
        {"whole photo", whole.size(), 0, 0, true},
        {"headers and no pixels", 54, 0, 0, true},
        {"info header cut", 53, 0, 0, false},
        {"six bytes", 6, 0, 0, false},
        {"empty", 0, 0, 0, false},
        {"pixel offset past the end", whole.size(), 10, whole.size() + 1, false},
        {"pixel offset inside the headers", whole.size(), 10, 20, false},
        {"unknown info header size", whole.size(), 14, 41, false},
        {"old 12-byte header", whole.size(), 14, 12, true},
        {"124-byte header cut", 100, 14, 124, false},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = whole;
        if (c.offset != 0) put32(bytes, c.offset, std::uint32_t(c.value));
        bytes.resize(c.keep);
        EXPECT_EQ(photo::bitmapHeadersComplete(bytes.data(), bytes.size()), c.complete) << c.what;
    }
    std::vector<std::uint8_t> png = whole;
    png[0] = 0x89;
    EXPECT_FALSE(photo::bitmapHeadersComplete(png.data(), png.size()));
}

TEST(BitmapCheck, OtherFormatsAreLeftToTheDecoder) {
    std::vector<std::uint8_t> png = bitmap(102, 126, 24);
    png[0] = 0x89;
    png[1] = 'P';
    png.resize(100);
    EXPECT_TRUE(photo::bitmapRowsComplete(png.data(), png.size()));
}

}  // namespace
