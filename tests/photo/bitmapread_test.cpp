// Reading a bitmap file back: a whole bitmap of every layout a decoder draws
// is accepted with its layout; each case that breaks one field or cuts the
// file is refused with its reason, and the file reader names the file.
#include "photo/bitmapread.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "base/platformerror.h"
#include "photo/bitmapheader.h"
#include "photo/photobuild.h"
#include "tempdir.h"
#include "testimage.h"

namespace {

void put16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 2; ++i) bytes[offset + i] = std::uint8_t(value >> (8 * i));
}

void put32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = std::uint8_t(value >> (8 * i));
}

// A whole bitmap with a 40-byte info header and a full colour table below
// 16 bits (bit fields: the three masks after the header).
std::vector<std::uint8_t> bitmap(int width, int height, int bits, std::uint32_t compression = 0) {
    const std::size_t stride = (std::size_t(width) * bits + 31) / 32 * 4;
    const std::size_t rows = std::size_t(height < 0 ? -height : height);
    std::size_t table = bits <= 8 ? (std::size_t(1) << bits) * 4 : 0;
    if (compression == 3) table = 12;
    std::vector<std::uint8_t> bytes(54 + table + stride * rows, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(bytes, 2, std::uint32_t(bytes.size()));
    put32(bytes, 10, std::uint32_t(54 + table));
    put32(bytes, 14, 40);
    put32(bytes, 18, std::uint32_t(width));
    put32(bytes, 22, std::uint32_t(height));
    put16(bytes, 26, 1);
    put16(bytes, 28, std::uint32_t(bits));
    put32(bytes, 30, compression);
    return bytes;
}

// The same with the old 12-byte header (16-bit sizes, 3-byte table entries).
std::vector<std::uint8_t> coreBitmap(int width, int height, int bits) {
    const std::size_t stride = (std::size_t(width) * bits + 31) / 32 * 4;
    const std::size_t table = bits <= 8 ? (std::size_t(1) << bits) * 3 : 0;
    std::vector<std::uint8_t> bytes(26 + table + stride * std::size_t(height), 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(bytes, 2, std::uint32_t(bytes.size()));
    put32(bytes, 10, std::uint32_t(26 + table));
    put32(bytes, 14, 12);
    put16(bytes, 18, std::uint32_t(width));
    put16(bytes, 20, std::uint32_t(height));
    put16(bytes, 22, 1);
    put16(bytes, 24, std::uint32_t(bits));
    return bytes;
}

TEST(BitmapRead, WholeBitmapsOfEveryDecodedLayoutGiveTheirLayout) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        photo::BitmapLayout expected;
    };
    const Case cases[] = {
        {"the photo", bitmap(102, 126, 24), {102, 126, false, 24, 54, 308}},
        {"top-down", bitmap(102, -126, 24), {102, 126, true, 24, 54, 308}},
        {"1 bit", bitmap(9, 2, 1), {9, 2, false, 1, 62, 4}},
        {"4 bits", bitmap(9, 2, 4), {9, 2, false, 4, 118, 8}},
        {"8 bits", bitmap(5, 3, 8), {5, 3, false, 8, 1078, 8}},
        {"16 bits", bitmap(3, 1, 16), {3, 1, false, 16, 54, 8}},
        {"16 bits, bit fields", bitmap(3, 1, 16, 3), {3, 1, false, 16, 66, 8}},
        {"32 bits", bitmap(5, 3, 32), {5, 3, false, 32, 54, 20}},
        {"old header, 24 bits", coreBitmap(4, 2, 24), {4, 2, false, 24, 26, 12}},
        {"old header, 8 bits", coreBitmap(4, 2, 8), {4, 2, false, 8, 26 + 768, 4}},
    };
    for (const Case& c : cases) {
        const photo::BitmapReading reading = photo::readBitmapLayout(c.bytes);
        ASSERT_TRUE(reading.layout) << c.what << ": " << reading.problem;
        EXPECT_EQ(reading.problem, "") << c.what;
        const photo::BitmapLayout& got = *reading.layout;
        EXPECT_EQ(got.width, c.expected.width) << c.what;
        EXPECT_EQ(got.height, c.expected.height) << c.what;
        EXPECT_EQ(got.topDown, c.expected.topDown) << c.what;
        EXPECT_EQ(got.bitsPerPixel, c.expected.bitsPerPixel) << c.what;
        EXPECT_EQ(got.pixelOffset, c.expected.pixelOffset) << c.what;
        EXPECT_EQ(got.stride, c.expected.stride) << c.what;
    }
}

TEST(BitmapRead, EachBrokenFieldOrCutIsRefusedWithItsReason) {
    const std::vector<std::uint8_t> photo = bitmap(102, 126, 24);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::size_t offset;  // a 32-bit field changed (0: none)
        std::uint32_t value;
        std::size_t cut;  // bytes taken from the end
        const char* problem;
    };
    const Case cases[] = {
        {"empty", {}, 0, 0, 0, "not a bitmap file, or its headers are cut short"},
        {"not BM", photo, 0, 0x0A0D4789, 0, "not a bitmap file, or its headers are cut short"},
        {"info header of an unknown size", photo, 14, 41, 0,
         "not a bitmap file, or its headers are cut short"},
        {"pixel offset past the end", photo, 10, 40000, 0,
         "not a bitmap file, or its headers are cut short"},
        {"width 0", photo, 18, 0, 0, "the picture has no pixels"},
        {"negative width", photo, 18, 0xFFFFFF9A, 0, "the picture has no pixels"},
        {"height 0", photo, 22, 0, 0, "the picture has no pixels"},
        {"two planes", photo, 26, 0x00180002, 0, "a bitmap of 2 planes"},
        {"7 bits per pixel", photo, 26, 0x00070001, 0, "a bitmap of 7 bits per pixel"},
        {"run-length compressed", photo, 30, 1, 0,
         "a compressed bitmap, which is not decoded here"},
        {"bit fields at 24 bits", photo, 30, 3, 0,
         "a compressed bitmap, which is not decoded here"},
        {"JPEG inside", photo, 30, 4, 0, "a compressed bitmap, which is not decoded here"},
        {"colour table past the pixel offset", bitmap(5, 3, 8), 10, 600, 0,
         "the colour table is cut short"},
        {"more colours than 8 bits allow", bitmap(5, 3, 8), 46, 257, 0,
         "a colour table larger than its bits allow"},
        {"last byte missing", photo, 0, 0, 1, "the file ends before the last row of pixels"},
        {"one row missing", photo, 0, 0, 308, "the file ends before the last row of pixels"},
        {"headers only", photo, 0, 0, photo.size() - 54,
         "the file ends before the last row of pixels"},
        {"a height no file holds", photo, 22, 0x7FFFFFFF, 0,
         "the file ends before the last row of pixels"},
        {"a width no file holds", photo, 18, 0x7FFFFFFF, 0,
         "the file ends before the last row of pixels"},
        {"top-down, last byte missing", bitmap(102, -126, 24), 0, 0, 1,
         "the file ends before the last row of pixels"},
        {"old header, last byte missing", coreBitmap(4, 2, 24), 0, 0, 1,
         "the file ends before the last row of pixels"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = c.bytes;
        if (c.offset != 0 || c.value != 0) put32(bytes, c.offset, c.value);
        bytes.resize(bytes.size() - c.cut);
        const photo::BitmapReading reading = photo::readBitmapLayout(bytes);
        EXPECT_FALSE(reading.layout) << c.what;
        EXPECT_EQ(reading.problem, c.problem) << c.what;
    }
}

class BitmapFileTest : public testing::Test {
protected:
    testsupport::TempWorkDir m_dir;

    // The message of the error reading `name` back throws; "" when none.
    static std::string errorReading(const std::filesystem::path& name) {
        try {
            photo::readBitmapFile(name);
        } catch (const base::PlatformError& error) {
            return error.what();
        }
        return "";
    }
};

TEST_F(BitmapFileTest, ThePhotoTheReadWritesIsReadBackAsAnIndependentLoaderReadsIt) {
    const std::vector<std::uint8_t> pixels(photo::kDecodedPhotoBufferBytes, 0x80);
    ASSERT_EQ(photo::BuildPhotoFile(pixels.data()), photo::PhotoBuildResult::Done);
    const photo::BitmapLayout layout = photo::readBitmapFile(photo::kPhotoFileName);
    const std::optional<testimage::Image> seen = testimage::readPicture(photo::kPhotoFileName);
    ASSERT_TRUE(seen);
    EXPECT_EQ(layout.width, seen->width);
    EXPECT_EQ(layout.height, seen->height);
    EXPECT_EQ(layout.bitsPerPixel, 24);
}

TEST_F(BitmapFileTest, FilesThatAreNoWholeBitmapAreErrorsNamingTheFileAndTheReason) {
    std::vector<std::uint8_t> cut = bitmap(102, 126, 24);
    cut.pop_back();
    std::ofstream("cut.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(cut.data()), std::streamsize(cut.size()));
    std::ofstream("text.bmp", std::ios::binary) << "BM but not a bitmap";
    std::filesystem::create_directory("folder.bmp");
    struct Case {
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {"cut.bmp",
         "Cannot load the picture from \"cut.bmp\": the file ends before the last row of pixels"},
        {"text.bmp",
         "Cannot load the picture from \"text.bmp\": not a bitmap file, or its headers are cut "
         "short"},
    };
    for (const Case& c : cases) EXPECT_EQ(errorReading(c.name), c.message) << c.name;
    // The system's reason follows the name.
    for (const char* name : {"missing.bmp", "folder.bmp"})
        EXPECT_EQ(errorReading(name).rfind(
                      "Cannot load the picture from \"" + std::string(name) + "\": ", 0),
                  0u)
            << errorReading(name);
}

TEST_F(BitmapFileTest, AFileLargerThanAnyPictureIsRefusedUnread) {
    {
        std::ofstream large("large.bmp", std::ios::binary);
        large.seekp(64 * 1024 * 1024);
        large.put('\0');
    }
    EXPECT_EQ(errorReading("large.bmp"),
              "Cannot load the picture from \"large.bmp\": the file is too large for a picture");
}

TEST_F(BitmapFileTest, AChineseFileNameIsReadAndNamedInUtf8) {
    const std::vector<std::uint8_t> pixels(photo::kDecodedPhotoBufferBytes, 0x40);
    ASSERT_EQ(photo::BuildPhotoFile(pixels.data()), photo::PhotoBuildResult::Done);
    const std::filesystem::path chinese(u8"照片.bmp");
    std::filesystem::rename(photo::kPhotoFileName, chinese);
    EXPECT_EQ(photo::readBitmapFile(chinese).width, 102);
    std::filesystem::resize_file(chinese, 100);
    EXPECT_EQ(errorReading(chinese),
              "Cannot load the picture from \"照片.bmp\": the file ends "
              "before the last row of pixels");
}

}  // namespace
