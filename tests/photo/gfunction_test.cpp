#include "photo/gfunction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <vector>

#include "tempdir.h"

namespace {

using photo::SwapBR;

std::vector<std::uint8_t> counting(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i + 1);
    return v;
}

struct RejectCase {
    const char* name;
    int sourceLength;
    int capacity;
    int expected;
};

void PrintTo(const RejectCase& c, std::ostream* out) {
    *out << c.name;
}

class SwapBRRejectTest : public testing::TestWithParam<RejectCase> {};

TEST_P(SwapBRRejectTest, LeavesDestinationAndLengthUntouched) {
    const auto& c = GetParam();
    const auto source = counting(38556);
    std::vector<std::uint8_t> destination(38900, 0xAA);
    int length = c.capacity;
    EXPECT_EQ(SwapBR(source.data(), c.sourceLength, destination.data(), length, 102, 126),
              c.expected);
    EXPECT_EQ(length, c.capacity);
    EXPECT_EQ(destination, std::vector<std::uint8_t>(38900, 0xAA));
}

INSTANTIATE_TEST_SUITE_P(Cases, SwapBRRejectTest,
                         testing::Values(RejectCase{"SourceOneShort", 38555, 38808, -1},
                                         RejectCase{"SourceOneLong", 38557, 38808, -1},
                                         RejectCase{"CapacityOneShort", 38556, 38807, -2},
                                         RejectCase{"BothWrongReportsSourceFirst", 38555, 10, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SwapBRTest, OnePixelPadsToFourBytes) {
    const std::uint8_t source[3] = {0x11, 0x22, 0x33};
    std::uint8_t destination[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    int length = 4;
    ASSERT_EQ(SwapBR(source, 3, destination, length, 1, 1), 0);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(std::vector<std::uint8_t>(destination, destination + 4),
              (std::vector<std::uint8_t>{0x33, 0x22, 0x11, 0x00}));
}

TEST(SwapBRTest, WidthFourNeedsNoPaddingAndKeepsRowOrder) {
    const auto source = counting(12 * 2);
    std::vector<std::uint8_t> destination(24, 0xAA);
    int length = 24;
    ASSERT_EQ(SwapBR(source.data(), 24, destination.data(), length, 4, 2), 0);
    EXPECT_EQ(length, 24);
    std::vector<std::uint8_t> expected;
    for (std::size_t p = 0; p < 8; ++p) {
        expected.push_back(source[p * 3 + 2]);
        expected.push_back(source[p * 3 + 1]);
        expected.push_back(source[p * 3]);
    }
    EXPECT_EQ(destination, expected);
}

TEST(SwapBRTest, LargerCapacityIsZeroFilledInFullAndOnlyStrideTimesHeightReported) {
    const auto source = counting(38556);
    std::vector<std::uint8_t> destination(40000, 0xAA);
    int length = 40000;
    ASSERT_EQ(SwapBR(source.data(), 38556, destination.data(), length, 102, 126), 0);
    EXPECT_EQ(length, 38808);
    for (int y = 0; y < 126; ++y) {
        EXPECT_EQ(destination[y * 308 + 306], 0);
        EXPECT_EQ(destination[y * 308 + 307], 0);
        EXPECT_EQ(destination[y * 308], source[y * 306 + 2]);
    }
    for (std::size_t i = 38808; i < destination.size(); ++i) ASSERT_EQ(destination[i], 0) << i;
}

class SaveBufferTest : public testing::Test {
protected:
    testsupport::TempWorkDir m_dir;
};

TEST_F(SaveBufferTest, NoBufferReturnsZeroAndCreatesNothing) {
    EXPECT_EQ(photo::SaveBufferToFile("out.bin", nullptr, 10), 0);
    EXPECT_FALSE(std::filesystem::exists("out.bin"));
}

TEST_F(SaveBufferTest, ZeroLengthEmptiesExistingFile) {
    const std::uint8_t data[] = {1, 2, 3};
    ASSERT_EQ(photo::SaveBufferToFile("out.bin", data, 3), 3);
    EXPECT_EQ(testsupport::readBytes("out.bin"), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(photo::SaveBufferToFile("out.bin", data, 0), 0);
    EXPECT_TRUE(std::filesystem::exists("out.bin"));
    EXPECT_EQ(std::filesystem::file_size("out.bin"), 0u);
}

}  // namespace
