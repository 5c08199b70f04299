// The JSON of a read: the card object, the undecoded photo, the error.
#include "serve/reader/cardobject.h"

#include <gtest/gtest.h>

#include "photo/bitmapheader.h"
#include "photo/photobuild.h"

namespace {

card::CardTextRecord quotedName() {
    card::CardTextRecord record{};
    const std::u16string name = u"甲\"\\";
    for (std::size_t i = 0; i < name.size(); ++i) {
        record[2 * i] = static_cast<std::uint8_t>(name[i] & 0xFF);
        record[2 * i + 1] = static_cast<std::uint8_t>(name[i] >> 8);
    }
    return record;
}

// The card object's members for quotedName(): a standard card, every field
// but the name empty, so no code has a name and the number and dates fail.
const std::string kQuotedNameMembers =
    "\"layout\":\"standard\",\"name\":\"甲\\\"\\\\\",\"sex\":\"\",\"ethnicity\":\"\","
    "\"birth_date\":\"\",\"address\":\"\",\"id_number\":\"\",\"issuing_authority\":\"\","
    "\"valid_from\":\"\",\"valid_until\":\"\",\"sex_name\":null,\"ethnicity_name\":null,"
    "\"checks\":{\"id_check_digit\":false,\"id_birth_date\":null,\"id_sex\":null,"
    "\"issue_date\":false,\"expiry_date\":false,\"dates_in_order\":null}";

std::vector<std::uint8_t> pixels() {
    std::vector<std::uint8_t> decoded(photo::kDecodedPhotoBufferBytes, 0);
    for (std::size_t i = 0; i < decoded.size(); ++i) decoded[i] = static_cast<std::uint8_t>(i * 7);
    return decoded;
}

// Standard base64 decoding of well-formed text.
std::vector<std::uint8_t> fromBase64(std::string_view text) {
    const std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::uint8_t> bytes;
    unsigned bits = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '=') break;
        bits = (bits << 6) | static_cast<unsigned>(alphabet.find(c));
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<std::uint8_t>(bits >> count));
        }
    }
    return bytes;
}

TEST(ReadAnswer, cardObjectIsTheCardMembersThenThePhotoBitmap) {
    reader::CardReadOutcome outcome;
    outcome.textRead = true;
    outcome.text = quotedName();
    outcome.decodedPhoto = pixels();
    const auto answer = serve::readAnswer(outcome);
    ASSERT_TRUE(answer.ok);
    const std::string json = answer.json();

    const std::string head = "{" + kQuotedNameMembers + ",\"photo\":\"data:image/bmp;base64,";
    ASSERT_EQ(json.substr(0, head.size()), head);
    ASSERT_EQ(json.substr(json.size() - 2), "\"}");
    const std::string photo = json.substr(head.size(), json.size() - 2 - head.size());
    EXPECT_EQ(photo.size(), (photo::kBitmapFileBytes + 2) / 3 * 4);
    EXPECT_EQ(fromBase64(photo), photo::buildPhotoBitmap(outcome.decodedPhoto.data()));
}

TEST(ReadAnswer, undecodablePhotoKeepsTheTextAndStepFailureGivesTheErrorOnly) {
    reader::CardReadOutcome photoFailed;
    photoFailed.textRead = true;
    photoFailed.text = quotedName();
    photoFailed.failure =
        reader::StepFailure{reader::ReadStep::DecodePhoto, -2, u"照片解码失败.ErrCode = -2"};
    photoFailed.photoRecord = {'W', 'l', 't'};
    const auto partial = serve::readAnswer(photoFailed);
    EXPECT_TRUE(partial.ok);
    EXPECT_EQ(partial.json(), "{" + kQuotedNameMembers +
                                  ",\"photo\":null,\"photo_error\":{\"step\":\"decode_photo\","
                                  "\"code\":-2,\"message\":\"照片解码失败.ErrCode = -2\"},"
                                  "\"photo_raw\":\"V2x0\"}");

    reader::CardReadOutcome noCard;
    noCard.failure =
        reader::StepFailure{reader::ReadStep::FindCard, 128, u"寻卡失败.ErrCode = 128"};
    const auto failed = serve::readAnswer(noCard);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(
        failed.json(),
        "{\"error\":{\"step\":\"find_card\",\"code\":128,\"message\":\"寻卡失败.ErrCode = 128\"}}");
}

}  // namespace
