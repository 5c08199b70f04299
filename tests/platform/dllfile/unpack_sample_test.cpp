// The decoder on every sample card: its pixels, put through the program's
// bitmap build, show the portrait upright and in its colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>

#include "abi/dllfile.h"
#include "photo/photobuild.h"
#include "platform/cardfile/cardbuild.h"
#include "samplephoto.h"
#include "tempdir.h"
#include "testimage.h"

namespace {

using cardfile::RawImage;

constexpr int kWidth = 102;
constexpr int kHeight = 126;
constexpr int kBlockWidth = 6;  // 17 x 18 blocks of 6 x 7 pixels
constexpr int kBlockHeight = 7;
// Block means of the decoded picture stay this close to the original's;
// the codec's error at 1,024 bytes is a few levels on average and up to
// about 16 next to sharp edges.
constexpr double kCodecTolerance = 24;

RawImage transformed(const RawImage& image,
                     const std::function<void(int&, int&, int&)>& mapSample) {
    RawImage out = image;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < 3; ++c) {
                int fromX = x, fromY = y, fromC = c;
                mapSample(fromX, fromY, fromC);
                out.samples[(y * image.width + x) * 3 + c] =
                    image.samples[(fromY * image.width + fromX) * 3 + fromC];
            }
    return out;
}

// The largest difference, over blocks and channels, between block means.
double largestBlockDifference(const RawImage& a, const RawImage& b) {
    double largest = 0;
    for (int by = 0; by + kBlockHeight <= kHeight; by += kBlockHeight)
        for (int bx = 0; bx + kBlockWidth <= kWidth; bx += kBlockWidth)
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (int y = by; y < by + kBlockHeight; ++y)
                    for (int x = bx; x < bx + kBlockWidth; ++x) {
                        const std::size_t at = (y * kWidth + x) * 3 + c;
                        sum += double(a.samples[at]) - double(b.samples[at]);
                    }
                largest = std::max(largest, std::abs(sum) / (kBlockWidth * kBlockHeight));
            }
    return largest;
}

// Runs each test in its own empty working directory: the bitmap build
// writes "zp1.bmp" into the current one.
class SamplePhotoTest : public testing::TestWithParam<std::string> {
protected:
    testsupport::TempWorkDir m_dir;
};

TEST_P(SamplePhotoTest, ShowsThePortraitUprightAndInItsColours) {
    auto record = samplePhotoRecord(GetParam());
    auto pixels = guardedPixels();
    ASSERT_EQ(unpack(record.data(), pixels.data(), 0), 1);
    EXPECT_TRUE(untouchedFrom(pixels, kDecodedBytes)) << "wrote past the 38,556 picture bytes";

    ASSERT_EQ(photo::BuildPhotoFile(pixels.data()), photo::PhotoBuildResult::Done);
    const auto shown = testimage::readPicture(photo::kPhotoFileName);
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->width, kWidth);
    ASSERT_EQ(shown->height, kHeight);
    const RawImage decoded{shown->width, shown->height, 3, shown->rgb};

    std::string error;
    const auto original = cardfile::loadPortrait(
        std::filesystem::path(IDCARD_SAMPLES_SOURCE_DIR) / (GetParam() + ".png"), &error);
    ASSERT_TRUE(original) << error;
    EXPECT_LE(largestBlockDifference(decoded, *original), kCodecTolerance);

    // The same measure tells each wrong orientation or colour order apart.
    const RawImage upsideDown =
        transformed(*original, [](int&, int& y, int&) { y = kHeight - 1 - y; });
    const RawImage mirrored =
        transformed(*original, [](int& x, int&, int&) { x = kWidth - 1 - x; });
    const RawImage blueRed = transformed(*original, [](int&, int&, int& c) { c = 2 - c; });
    EXPECT_GT(largestBlockDifference(decoded, upsideDown), 4 * kCodecTolerance);
    EXPECT_GT(largestBlockDifference(decoded, mirrored), 4 * kCodecTolerance);
    EXPECT_GT(largestBlockDifference(decoded, blueRed), 4 * kCodecTolerance);
}

TEST_P(SamplePhotoTest, AnyModeDecodesTheSamePixels) {
    auto record = samplePhotoRecord(GetParam());
    auto withZero = guardedPixels();
    auto withOther = guardedPixels();
    ASSERT_EQ(unpack(record.data(), withZero.data(), 0), 1);
    ASSERT_EQ(unpack(record.data(), withOther.data(), 1), 1);
    EXPECT_EQ(withZero, withOther);
    EXPECT_TRUE(std::filesystem::is_empty(m_dir.path())) << "the decoder wrote a file";
}

INSTANTIATE_TEST_SUITE_P(Samples, SamplePhotoTest, testing::ValuesIn(kSampleNames),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
