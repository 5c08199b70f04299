// Building a card image from a card file and the files it names: the
// portrait is scaled, encoded into at most 1,024 bytes and decodes; the
// fingerprint is zero-padded; unreadable or oversized files are refused
// with a reason naming them.
#include "platform/cardfile/cardbuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>

#include "abi/dllfile.h"
#include "tempdir.h"
#include "testimage.h"

namespace {

const std::string kCardBody =
    "layout = standard\nname = 示例\nsex = 1\nethnicity = 01\nbirth_date = 19900307\naddress = "
    "样本路\n"
    "id_number = 999999199003070015\nissuing_authority = 示例局\nvalid_from = "
    "20150301\nvalid_until = 20350301\n";

// A 300 x 200 picture (another aspect than the photo's): left half red,
// right half blue.
void writePortrait(const std::filesystem::path& file) {
    ASSERT_TRUE(testimage::writeBmp(file, 300, 200, [](int x, int) {
        return x < 150 ? testimage::Rgb{220, 20, 20} : testimage::Rgb{20, 20, 220};
    }));
}

class CardBuildTest : public testing::Test {
protected:
    testsupport::TempDir m_dir;
};

TEST_F(CardBuildTest, BuildsTextPhotoAndPaddedFingerprint) {
    writePortrait(m_dir / "face.bmp");
    m_dir.write("finger.bin", std::string(100, '\x5A'));
    const auto cardFile =
        m_dir.write("card.card", kCardBody + "portrait = face.bmp\nfingerprint = finger.bin\n");

    std::string error;
    const auto image = cardfile::buildCardImageFromFile(cardFile, &error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->text, cardfile::parseCardFile(kCardBody + "portrait = x\n").card->text);

    ASSERT_TRUE(image->fingerprint);
    EXPECT_TRUE(std::all_of(image->fingerprint->begin(), image->fingerprint->begin() + 100,
                            [](auto b) { return b == 0x5A; }));
    EXPECT_TRUE(std::all_of(image->fingerprint->begin() + 100, image->fingerprint->end(),
                            [](auto b) { return b == 0; }));

    // The photo decodes to the portrait cropped to the photo's aspect ratio:
    // red on the left, blue on the right (rows are bottom first, RGB).
    std::array<char, 1025> record{};
    std::copy(image->photo.begin(), image->photo.end(), record.begin());
    std::vector<unsigned char> pixels(38857);
    ASSERT_EQ(unpack(record.data(), pixels.data(), 0), 1);
    const auto at = [&](int x, int yFromTop, int c) {
        return int(pixels[(125 - yFromTop) * 306 + x * 3 + c]);
    };
    EXPECT_NEAR(at(10, 60, 0), 220, 12);
    EXPECT_NEAR(at(10, 60, 2), 20, 12);
    EXPECT_NEAR(at(90, 60, 0), 20, 12);
    EXPECT_NEAR(at(90, 60, 2), 220, 12);
}

TEST_F(CardBuildTest, NoFingerprintKeyMeansNoFingerprintRecord) {
    writePortrait(m_dir / "face.bmp");
    std::string error;
    const auto image = cardfile::buildCardImageFromFile(
        m_dir.write("card.card", kCardBody + "portrait = face.bmp\n"), &error);
    ASSERT_TRUE(image) << error;
    EXPECT_FALSE(image->fingerprint);
}

struct FileErrorCase {
    const char* name;
    std::string portraitContent;  // empty: no portrait file at all
    std::string fingerprintContent;
    std::string mentions;
};

void PrintTo(const FileErrorCase& c, std::ostream* out) {
    *out << c.name;
}

class CardBuildErrorTest : public testing::TestWithParam<FileErrorCase> {
protected:
    testsupport::TempDir m_dir;
};

TEST_P(CardBuildErrorTest, IsRefusedNamingTheFile) {
    const FileErrorCase& c = GetParam();
    if (c.portraitContent == "picture")
        writePortrait(m_dir / "face.bmp");
    else if (!c.portraitContent.empty())
        m_dir.write("face.bmp", c.portraitContent);
    m_dir.write("finger.bin", c.fingerprintContent);
    std::string error;
    const auto image = cardfile::buildCardImageFromFile(
        m_dir.write("card.card", kCardBody + "portrait = face.bmp\nfingerprint = finger.bin\n"),
        &error);
    EXPECT_FALSE(image);
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
}

const FileErrorCase kFileErrors[] = {
    {"MissingPortrait", "", "", "face.bmp: cannot read portrait"},
    {"PortraitNotAnImage", "this is text", "", "face.bmp: cannot read portrait"},
    {"FingerprintTooLong", "picture", std::string(1025, 'x'),
     "finger.bin: fingerprint file is longer than 1024 bytes"},
};

INSTANTIATE_TEST_SUITE_P(Files, CardBuildErrorTest, testing::ValuesIn(kFileErrors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CardBuildTest, CardFileErrorNamesFileAndLine) {
    std::string error;
    const auto cardFile =
        m_dir.write("bad.card", "layout = standard\nname = 一二三四五六七八九十一二三四五六\n");
    EXPECT_FALSE(cardfile::buildCardImageFromFile(cardFile, &error));
    EXPECT_NE(error.find("bad.card:2: 'name' is too long"), std::string::npos) << error;
    EXPECT_FALSE(cardfile::buildCardImageFromFile(m_dir / "absent.card", &error));
    EXPECT_NE(error.find("absent.card: cannot open card file"), std::string::npos) << error;
}

cardfile::RawImage noise(int width, int height, unsigned seed) {
    cardfile::RawImage image{width, height, 3,
                             std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    std::mt19937 random(seed);
    for (auto& sample : image.samples) sample = static_cast<std::uint8_t>(random());
    return image;
}

TEST(PortraitEncoder, FlatPictureIsLosslessAndExact) {
    cardfile::RawImage flat{102, 126, 3, {}};
    for (int i = 0; i < 102 * 126; ++i) flat.samples.insert(flat.samples.end(), {200, 120, 40});
    const auto coded = cardfile::encodeToFit(flat);
    ASSERT_TRUE(coded);
    std::array<char, 1025> record{};
    std::copy(coded->begin(), coded->end(), record.begin());
    std::vector<unsigned char> pixels(38857);
    ASSERT_EQ(unpack(record.data(), pixels.data(), 0), 1);
    for (std::size_t i = 0; i < 38556; i += 3) {
        ASSERT_EQ(pixels[i], 200);
        ASSERT_EQ(pixels[i + 1], 120);
        ASSERT_EQ(pixels[i + 2], 40);
    }
}

TEST(PortraitEncoder, NoiseFillsTheRecordAndIsDeterministic) {
    const auto picture = noise(102, 126, 7);
    const auto first = cardfile::encodeToFit(picture);
    ASSERT_TRUE(first);
    EXPECT_LE(first->size(), 1024u);
    EXPECT_GE(first->size(), 960u) << "the rate search left much of the record unused";
    EXPECT_EQ(cardfile::encodeToFit(picture), first);
    EXPECT_FALSE(cardfile::encodeToFit(picture, 40)) << "fits in no more than a header";
}

}  // namespace
