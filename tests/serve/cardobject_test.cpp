// The JSON of a read and the events the poller derives from its results.
#include "serve/cardobject.h"

#include <gtest/gtest.h>

#include "cardjson/photorecord.h"
#include "photo/bitmapheader.h"
#include "photo/photobuild.h"
#include "serve/cardpoller.h"

namespace {

TEST(Base64, matchesTheStandardVectors) {
    const auto encode = [](std::string_view text) {
        return cardjson::base64({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    };
    EXPECT_EQ(encode(""), "");
    EXPECT_EQ(encode("f"), "Zg==");
    EXPECT_EQ(encode("fo"), "Zm8=");
    EXPECT_EQ(encode("foo"), "Zm9v");
    EXPECT_EQ(encode("foob"), "Zm9vYg==");
    EXPECT_EQ(encode("fooba"), "Zm9vYmE=");
    EXPECT_EQ(encode("foobar"), "Zm9vYmFy");
    const std::uint8_t high[] = {0xFF, 0xFE, 0xFD};
    EXPECT_EQ(cardjson::base64(high), "//79");
}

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
    EXPECT_EQ(fromBase64(photo), photo::BuildPhotoBitmap(outcome.decodedPhoto.data()));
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

// The poller's state machine over a sequence of poll results.
using State = serve::CardPoller::FieldState;
using Poll = serve::CardPoller::PollResult;

Poll empty() {
    return {};
}
Poll present() {
    Poll poll;
    poll.search.present = true;
    return poll;
}
Poll placed(char16_t nameUnit) {
    Poll poll = present();
    poll.read.emplace();
    poll.read->textRead = true;
    poll.read->text[0] = static_cast<std::uint8_t>(nameUnit);
    poll.read->decodedPhoto = pixels();
    return poll;
}
Poll searchFailed(int code) {
    Poll poll;
    poll.search.failure = reader::StepFailure{
        reader::ReadStep::FindCard, code, u"寻卡失败.ErrCode = " + std::u16string(1, u'0' + code)};
    return poll;
}

TEST(CardPollerEvents, placeRemovePlaceAnotherAndErrorsOncePerChange) {
    State state = State::Unknown;
    std::string lastError;
    std::vector<std::string> events;
    for (const Poll& poll :
         {empty(), empty(), placed('A'), present(), present(), empty(), empty(), placed('B'),
          searchFailed(2), searchFailed(2), searchFailed(3), placed('C'), empty()}) {
        if (const auto event = serve::CardPoller::nextEvent(state, lastError, poll))
            events.push_back(*event);
    }
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[0].rfind("{\"event\":\"card\",\"layout\":\"standard\",\"name\":\"A\"", 0), 0u)
        << events[0];
    EXPECT_NE(events[0].find("\"photo\":\"data:image/bmp;base64,Qk3Ol"), std::string::npos);
    EXPECT_EQ(events[1], "{\"event\":\"removed\"}");
    EXPECT_EQ(events[2].rfind("{\"event\":\"card\",\"layout\":\"standard\",\"name\":\"B\"", 0), 0u);
    EXPECT_EQ(events[3],
              "{\"event\":\"error\",\"error\":{\"step\":\"find_card\",\"code\":2,\"message\":"
              "\"寻卡失败.ErrCode = 2\"}}");
    EXPECT_EQ(events[4],
              "{\"event\":\"error\",\"error\":{\"step\":\"find_card\",\"code\":3,\"message\":"
              "\"寻卡失败.ErrCode = 3\"}}");
    EXPECT_EQ(events[5].rfind("{\"event\":\"card\",\"layout\":\"standard\",\"name\":\"C\"", 0), 0u);
    EXPECT_EQ(events[6], "{\"event\":\"removed\"}");
}

TEST(CardPollerEvents, cardGoneBetweenSearchAndReadIsNoErrorAndAFailedReadIsOne) {
    State state = State::Empty;
    std::string lastError;
    Poll vanished = present();
    vanished.read.emplace();
    vanished.read->failure =
        reader::StepFailure{reader::ReadStep::FindCard, 128, u"寻卡失败.ErrCode = 128"};
    EXPECT_EQ(serve::CardPoller::nextEvent(state, lastError, vanished), std::nullopt);
    EXPECT_EQ(state, State::Empty);

    Poll unreadable = present();
    unreadable.read.emplace();
    unreadable.read->failure =
        reader::StepFailure{reader::ReadStep::ReadCard, 65, u"读取身份信息失败.ErrCode = 65"};
    EXPECT_EQ(serve::CardPoller::nextEvent(state, lastError, unreadable),
              "{\"event\":\"error\",\"error\":{\"step\":\"read_card\",\"code\":65,\"message\":"
              "\"读取身份信息失败.ErrCode = 65\"}}");
    EXPECT_EQ(serve::CardPoller::nextEvent(state, lastError, unreadable),
              std::nullopt);  // tried again, told once
    EXPECT_EQ(serve::CardPoller::nextEvent(state, lastError, empty()), std::nullopt);
}

}  // namespace
