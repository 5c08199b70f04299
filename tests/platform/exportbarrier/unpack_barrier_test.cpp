// unpack() lets no exception out: whatever its decoder throws, the caller
// gets -6 and its pixel buffer untouched. The decoder here is this file's
// own, linked in place of the real one (platform/dllfile/decode.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "abi/dllfile.h"
#include "platform/dllfile/decode.h"

namespace {

std::function<void()> g_throwInDecoder;

}  // namespace

namespace dllfile {

UnpackResult decodePhotoRecord(std::span<const std::uint8_t>, unsigned char*) {
    if (g_throwInDecoder) g_throwInDecoder();
    return kUnpackOk;
}

}  // namespace dllfile

namespace {

struct ThrowCase {
    const char* name;
    std::function<void()> raise;
};

void PrintTo(const ThrowCase& c, std::ostream* os) {
    *os << c.name;
}

class UnpackBarrierTest : public testing::TestWithParam<ThrowCase> {
protected:
    void TearDown() override { g_throwInDecoder = nullptr; }
};

TEST_P(UnpackBarrierTest, GivesMinusSixAndWritesNothing) {
    g_throwInDecoder = GetParam().raise;
    std::vector<char> record(1024, 0);
    std::vector<unsigned char> pixels(38857, 0xEE);
    EXPECT_EQ(unpack(record.data(), pixels.data(), 0), dllfile::kUnpackInternalError);
    EXPECT_TRUE(
        std::all_of(pixels.begin(), pixels.end(), [](unsigned char c) { return c == 0xEE; }));
}

INSTANTIATE_TEST_SUITE_P(Exceptions, UnpackBarrierTest,
                         testing::Values(ThrowCase{"BadAlloc", [] { throw std::bad_alloc(); }},
                                         ThrowCase{"RuntimeError",
                                                   [] { throw std::runtime_error("decoder"); }},
                                         ThrowCase{"NotAnException", [] { throw 42; }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UnpackBarrier, PassesTheDecodersResultAndChecksArguments) {
    std::vector<char> record(1024, 0);
    std::vector<unsigned char> pixels(38857);
    EXPECT_EQ(unpack(record.data(), pixels.data(), 0), 1);
    EXPECT_EQ(unpack(nullptr, pixels.data(), 0), -1);
    EXPECT_EQ(unpack(record.data(), nullptr, 0), -1);
}

}  // namespace
