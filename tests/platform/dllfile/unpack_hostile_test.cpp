// The decoder on blocks that are not a photo we made: each is refused with
// its documented result, nothing is written, and the buffer's guard bytes
// stay intact. Structure offsets below are those of the samples' main
// header: SOC at 0, SIZ at 2 (Xsiz at 8, Ysiz at 12, XTsiz at 24, YTsiz at
// 28, Csiz at 40, first Ssiz at 42), COD at 51 (Scod at 55, layers at 57,
// levels at 60, code-block style at 63).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>

#include "abi/dllfile.h"
#include "platform/cardfile/portraitencoder.h"
#include "platform/dllfile/unpackresult.h"
#include "samplephoto.h"

namespace {

using Record = std::array<char, 1025>;

void putU16(Record& record, std::size_t at, std::uint16_t value) {
    record[at] = static_cast<char>(value >> 8);
    record[at + 1] = static_cast<char>(value & 0xFF);
}

void putU32(Record& record, std::size_t at, std::uint32_t value) {
    putU16(record, at, static_cast<std::uint16_t>(value >> 16));
    putU16(record, at + 2, static_cast<std::uint16_t>(value & 0xFFFF));
}

std::uint16_t getU16(const Record& record, std::size_t at) {
    return static_cast<std::uint16_t>((std::uint8_t(record[at]) << 8) |
                                      std::uint8_t(record[at + 1]));
}

// Where the first SOT marker (the end of the main header) starts.
std::size_t firstTilePart(const Record& record) {
    std::size_t at = 2;
    while (getU16(record, at) != 0xFF90) at += 2 + getU16(record, at + 2);
    return at;
}

// A codestream of a gradient picture with OpenJPEG's defaults of ours,
// zero-padded into a photo buffer.
Record encodedRecord(int width, int height, int components) {
    cardfile::RawImage image{width, height, components, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                image.samples.push_back(static_cast<std::uint8_t>(x * 2 + y + c * 40));
    const auto coded = cardfile::encodeCodestream(image, {30, 4});
    Record record{};
    EXPECT_TRUE(coded && coded->size() <= 1024);
    if (coded)
        std::copy_n(coded->begin(), std::min<std::size_t>(coded->size(), 1024), record.begin());
    return record;
}

struct HostileCase {
    const char* name;
    std::function<Record()> block;
    int expected;
};

void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.name;
}

Record sample() {
    return samplePhotoRecord("standard");
}

const HostileCase kCases[] = {
    {"AllZero", [] { return Record{}; }, dllfile::kUnpackNotCodestream},
    {"Random",
     [] {
         Record record{};
         std::mt19937 random(4);
         for (char& byte : record) byte = static_cast<char>(random());
         return record;
     },
     dllfile::kUnpackNotCodestream},
    {"Jp2FileNotCodestream",
     [] {
         Record record{};
         const char signature[] = "\x00\x00\x00\x0C\x6A\x50\x20\x20\x0D\x0A\x87\x0A";
         std::memcpy(record.data(), signature, 12);
         return record;
     },
     dllfile::kUnpackNotCodestream},
    {"TruncatedAtHalf",
     [] {
         Record record = sample();
         std::fill(record.begin() + 512, record.end(), 0);
         return record;
     },
     dllfile::kUnpackCorrupt},
    {"CutInsideMainHeader",
     [] {
         Record record = sample();
         std::fill(record.begin() + 30, record.end(), 0);
         return record;
     },
     dllfile::kUnpackCorrupt},
    {"Size64x64", [] { return encodedRecord(64, 64, 3); }, dllfile::kUnpackUnsupported},
    {"OneComponent", [] { return encodedRecord(102, 126, 1); }, dllfile::kUnpackUnsupported},
    {"ClaimsHugeSize",
     [] {
         Record record = sample();
         putU32(record, 8, 0x40000000);
         putU32(record, 12, 0x40000000);
         putU32(record, 24, 0x40000000);
         putU32(record, 28, 0x40000000);
         return record;
     },
     dllfile::kUnpackUnsupported},
    {"SixteenBitSamples",
     [] {
         Record record = sample();
         record[42] = 0x0F;
         return record;
     },
     dllfile::kUnpackUnsupported},
    {"TilesOfOnePixel",
     [] {
         Record record = sample();
         putU32(record, 24, 1);
         putU32(record, 28, 1);
         return record;
     },
     dllfile::kUnpackUnsupported},
    {"SixtyThousandLayers",
     [] {
         Record record = sample();
         putU16(record, 57, 60000);
         return record;
     },
     dllfile::kUnpackUnsupported},
    {"TwentyDecompositionLevels",
     [] {
         Record record = sample();
         record[60] = 20;
         return record;
     },
     dllfile::kUnpackUnsupported},
    {"UserDefinedPrecincts",
     [] {
         Record record = sample();
         record[55] |= 0x01;  // Scod
         return record;
     },
     dllfile::kUnpackUnsupported},
    {"HighThroughputCodeBlocks",
     [] {
         Record record = sample();
         record[63] |= 0x40;  // code-block style
         return record;
     },
     dllfile::kUnpackUnsupported},
    {"UnknownMainHeaderMarker",
     [] {
         Record record = sample();
         // Replace the empty comment marker segment (FF64 0004 0001, just
         // before SOT) by an unknown one of the same length.
         const std::size_t sot = firstTilePart(record);
         EXPECT_EQ(getU16(record, sot - 6), 0xFF64);
         putU16(record, sot - 6, 0xFF6F);
         return record;
     },
     dllfile::kUnpackUnsupported},
    {"TilePartLongerThanBlock",
     [] {
         Record record = sample();
         putU32(record, firstTilePart(record) + 6, 5000);
         return record;
     },
     dllfile::kUnpackCorrupt},
    {"MarkerLengthPastBlock",
     [] {
         Record record = sample();
         putU16(record, 53, 0xFFFF);  // Lcod
         return record;
     },
     dllfile::kUnpackCorrupt},
};

class HostileBlockTest : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileBlockTest, IsRefusedAndNothingIsWritten) {
    Record record = GetParam().block();
    auto pixels = guardedPixels();
    EXPECT_EQ(unpack(record.data(), pixels.data(), 0), GetParam().expected);
    EXPECT_TRUE(untouchedFrom(pixels, 0));
}

INSTANTIATE_TEST_SUITE_P(Blocks, HostileBlockTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Four flat regions (red, green / blue, white) split at x = 64 and y = 64.
cardfile::RawImage quadrants() {
    cardfile::RawImage image{102, 126, 3, {}};
    for (int y = 0; y < 126; ++y)
        for (int x = 0; x < 102; ++x) {
            const int quadrant = (y < 64 ? 0 : 2) + (x < 64 ? 0 : 1);
            static constexpr std::uint8_t kColours[4][3] = {
                {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
            image.samples.insert(image.samples.end(), kColours[quadrant], kColours[quadrant] + 3);
        }
    return image;
}

// Tiles: our photos use one, the decoder takes up to 16, each tile part
// found through the chain of SOT lengths.
TEST(UnpackTiles, UpToSixteenTilesDecodeExactly) {
    const cardfile::RawImage image = quadrants();
    for (const int tileSize : {0, 64, 32}) {  // 1, 4 and 16 tiles
        const auto coded = cardfile::encodeCodestream(image, {0, 4, false, tileSize});
        ASSERT_TRUE(coded && coded->size() <= 1024) << tileSize;
        Record record{};
        std::copy(coded->begin(), coded->end(), record.begin());
        auto pixels = guardedPixels();
        ASSERT_EQ(unpack(record.data(), pixels.data(), 0), dllfile::kUnpackOk)
            << "tile side " << tileSize;
        for (int row = 0; row < 126; ++row)
            ASSERT_TRUE(std::equal(pixels.begin() + row * 306, pixels.begin() + (row + 1) * 306,
                                   image.samples.begin() + (125 - row) * 306))
                << "tile side " << tileSize << ", row " << row;
    }
    // 5 x 6 tiles: refused from the image-size marker alone, so the rest of
    // the codestream (longer than the block) does not matter.
    const auto tooMany = cardfile::encodeCodestream(image, {0, 4, false, 24});
    ASSERT_TRUE(tooMany);
    Record record{};
    std::copy_n(tooMany->begin(), std::min<std::size_t>(tooMany->size(), 1024), record.begin());
    auto pixels = guardedPixels();
    EXPECT_EQ(unpack(record.data(), pixels.data(), 0), dllfile::kUnpackUnsupported);
    EXPECT_TRUE(untouchedFrom(pixels, 0));
}

TEST(UnpackArguments, NullPointersAreRefused) {
    Record record = sample();
    auto pixels = guardedPixels();
    EXPECT_EQ(unpack(nullptr, pixels.data(), 0), dllfile::kUnpackNullArgument);
    EXPECT_EQ(unpack(record.data(), nullptr, 0), dllfile::kUnpackNullArgument);
    EXPECT_TRUE(untouchedFrom(pixels, 0));
}

// A few hundred blocks with 1 to 8 random bytes changed: each either
// decodes or is refused, and nothing lands past the picture's bytes (on a
// sanitizer build this also checks every read inside the decoder).
TEST(UnpackMutations, EveryResultIsAPictureOrARefusal) {
    const Record valid = sample();
    std::mt19937 random(2024);
    int decoded = 0;
    for (int round = 0; round < 300; ++round) {
        Record record = valid;
        const int changes = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < changes; ++i) record[random() % 1024] = static_cast<char>(random());
        auto pixels = guardedPixels();
        const int result = unpack(record.data(), pixels.data(), 0);
        ASSERT_GE(result, dllfile::kUnpackNoMemory) << "round " << round;
        ASSERT_LE(result, dllfile::kUnpackOk) << "round " << round;
        ASSERT_NE(result, 0) << "round " << round;
        ASSERT_TRUE(untouchedFrom(pixels, result == dllfile::kUnpackOk ? kDecodedBytes : 0))
            << "round " << round;
        decoded += result == dllfile::kUnpackOk;
    }
    EXPECT_GT(decoded, 0);  // changes inside the coded data still decode
}

}  // namespace
