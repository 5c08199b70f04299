// A read's outcome as JSON, the one home of the card object both front ends
// print: the same members whatever the front end, the decoded photo only as
// the caller asks, the undecoded one marked with its step and record, and a
// failed step's object with the port's problem when the library told it.
#include "cardjson/readoutcome.h"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <string>

#include "cardjson/cardjson.h"
#include "photo/bitmapheader.h"

namespace {

reader::CardReadOutcome cardRead() {
    reader::CardReadOutcome outcome;
    outcome.textRead = true;
    outcome.text[0] = 'A';  // the name "A", the rest empty
    outcome.decodedPhoto.assign(photo::kDecodedPhotoBufferBytes, 0x5A);
    return outcome;
}

reader::CardReadOutcome photoNotDecoded() {
    reader::CardReadOutcome outcome = cardRead();
    outcome.decodedPhoto.clear();
    outcome.failure = reader::StepFailure{reader::ReadStep::DecodePhoto, -2, u"照片解码失败"};
    outcome.photoRecord = {'W', 'l', 't'};
    return outcome;
}

std::string json(const boost::json::object& object) {
    return boost::json::serialize(object);
}

TEST(ReadOutcome, TheCardObjectIsTheTextsWithThePhotoAsAsked) {
    const reader::CardReadOutcome outcome = cardRead();
    const std::string text = cardjson::cardJson(card::DecodeCardText(outcome.text));
    const std::string omitted =
        json(cardjson::cardObject(outcome, cardjson::DecodedPhoto::Omitted));
    const std::string withUrl =
        json(cardjson::cardObject(outcome, cardjson::DecodedPhoto::DataUrl));
    EXPECT_EQ(omitted, text);
    ASSERT_EQ(withUrl.rfind(
                  text.substr(0, text.size() - 1) + ",\"photo\":\"data:image/bmp;base64,Qk3O", 0),
              0u)
        << withUrl.substr(0, 200);
    EXPECT_EQ(withUrl.back(), '}');
}

TEST(ReadOutcome, AnUndecodedPhotoIsMarkedAlikeForBothFrontEnds) {
    const reader::CardReadOutcome outcome = photoNotDecoded();
    const std::string text = cardjson::cardJson(card::DecodeCardText(outcome.text));
    const std::string expected =
        text.substr(0, text.size() - 1) +
        ",\"photo\":null,\"photo_error\":{\"step\":\"decode_photo\",\"code\":-2,"
        "\"message\":\"照片解码失败\"},\"photo_raw\":\"V2x0\"}";
    EXPECT_EQ(json(cardjson::cardObject(outcome, cardjson::DecodedPhoto::Omitted)), expected);
    EXPECT_EQ(json(cardjson::cardObject(outcome, cardjson::DecodedPhoto::DataUrl)), expected);
}

TEST(ReadOutcome, AStepFailureNamesItsStepAndThePortsProblemWhenTold) {
    struct Case {
        const char* what;
        reader::StepFailure failure;
        std::string expected;
    };
    const Case cases[] = {
        {"no card",
         {reader::ReadStep::FindCard, 128, u"寻卡失败.ErrCode = 128"},
         "{\"step\":\"find_card\",\"code\":128,\"message\":\"寻卡失败.ErrCode = 128\"}"},
        {"a port in use",
         {reader::ReadStep::SetBaud, 1, u"\"x\"", reader::PortProblem{3, 5, 0}},
         "{\"step\":\"set_baud\",\"code\":1,\"message\":\"\\\"x\\\"\",\"port_problem\":{"
         "\"cause\":\"in_use\",\"system_error\":0,\"text\":\"COM3 is in use by another "
         "program\"}}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json(cardjson::stepFailureObject(c.failure)), c.expected) << c.what;
}

}  // namespace
