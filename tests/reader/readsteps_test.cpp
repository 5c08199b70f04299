#include "reader/readsteps.h"

#include <gtest/gtest.h>

#include <set>

#include "base/ports.h"
#include "photo/bitmapheader.h"
#include "scriptedlibrary.h"

namespace readertest {
namespace {

card::CardTextRecord markedRecord() {
    card::CardTextRecord record{};
    record[0] = 0x4B;  // 'K'
    record[255] = 0x7F;
    return record;
}

struct OutcomeCase {
    std::string name;
    int port;
    Script script;
    std::optional<reader::ReadStep> failedStep;
    int code;
    std::u16string message;
    bool textRead;
    bool decoded;
};

void PrintTo(const OutcomeCase& row, std::ostream* out) {
    *out << row.name;
}

class ReadStepsOutcome : public testing::TestWithParam<OutcomeCase> {};

// What the service builds on: which step failed, with which code and message,
// and what of the card came through.
TEST_P(ReadStepsOutcome, reportsFailingStepAndWhatWasRead) {
    const OutcomeCase& row = GetParam();
    Script script = row.script;
    script.text = markedRecord();
    startScript(script);
    const auto outcome = reader::RunReadSteps(scriptedLibrary(), row.port, 9600);

    // The speed is set on a serial port only, and to the one desired.
    const bool speedSet = !callLog().empty() && callLog()[0].rfind("SDT_SetCOMBaud(", 0) == 0;
    EXPECT_EQ(speedSet, base::isSerialPort(row.port));
    if (speedSet) EXPECT_NE(callLog()[0].find(", 9600)"), std::string::npos) << callLog()[0];
    ASSERT_EQ(outcome.failure.has_value(), row.failedStep.has_value());
    if (row.failedStep) {
        EXPECT_EQ(outcome.failure->step, *row.failedStep);
        EXPECT_EQ(outcome.failure->code, row.code);
        EXPECT_EQ(outcome.failure->message, row.message);
    }
    EXPECT_EQ(outcome.textRead, row.textRead);
    EXPECT_EQ(outcome.text, row.textRead ? markedRecord() : card::CardTextRecord{});
    if (row.decoded) {
        ASSERT_EQ(outcome.decodedPhoto.size(), std::size_t(photo::kDecodedPhotoBufferBytes));
        EXPECT_EQ(outcome.decodedPhoto[0], kFirstPixel[0]);
        EXPECT_EQ(outcome.decodedPhoto[2], kFirstPixel[2]);
    } else {
        EXPECT_TRUE(outcome.decodedPhoto.empty());
    }
}

const Script kAllFine{
    .getSamId = {144}, .findCard = {159}, .selectCard = {144}, .readFp = {144}, .unpack = {1}};

INSTANTIATE_TEST_SUITE_P(
    Steps, ReadStepsOutcome,
    testing::Values(OutcomeCase{"EverythingRead", 1001, kAllFine, std::nullopt, 0, u"", true, true},
                    OutcomeCase{"SpeedQueryOnSerialPort",
                                2,
                                {.setComBaud = {2}, .getComBaud = {5}},
                                reader::ReadStep::GetBaud,
                                5,
                                u"获取设备波特率失败.ErrCode = 5",
                                false,
                                false},
                    OutcomeCase{"NoCard",
                                1001,
                                {.getSamId = {144}, .findCard = {128}},
                                reader::ReadStep::FindCard,
                                128,
                                u"寻卡失败.ErrCode = 128",
                                false,
                                false},
                    OutcomeCase{
                        "ReadFailure",
                        1001,
                        {.getSamId = {144}, .findCard = {159}, .selectCard = {144}, .readFp = {65}},
                        reader::ReadStep::ReadCard,
                        65,
                        u"读取身份信息失败.ErrCode = 65",
                        false,
                        false},
                    OutcomeCase{"PhotoUndecodableKeepsText",
                                1001,
                                {.getSamId = {144},
                                 .findCard = {159},
                                 .selectCard = {144},
                                 .readFp = {144},
                                 .unpack = {-1}},
                                reader::ReadStep::DecodePhoto,
                                -1,
                                u"照片解码失败.ErrCode = -1",
                                true,
                                false}),
    [](const testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

struct SearchCase {
    std::string name;
    int port;
    Script script;
    bool present;
    std::optional<reader::ReadStep> failedStep;
    int code;
};

void PrintTo(const SearchCase& row, std::ostream* out) {
    *out << row.name;
}

class CardSearchOutcome : public testing::TestWithParam<SearchCase> {};

TEST_P(CardSearchOutcome, tellsPresenceOrTheFailingStepWithoutReading) {
    const SearchCase& row = GetParam();
    startScript(row.script);
    const auto search = reader::searchCard(scriptedLibrary(), row.port, 9600);
    EXPECT_EQ(search.present, row.present);
    ASSERT_EQ(search.failure.has_value(), row.failedStep.has_value());
    if (row.failedStep) {
        EXPECT_EQ(search.failure->step, *row.failedStep);
        EXPECT_EQ(search.failure->code, row.code);
    }
    for (const std::string& call : callLog()) {
        EXPECT_EQ(call.find("Read"), std::string::npos) << call;
        EXPECT_EQ(call.find("unscripted"), std::string::npos) << call;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Search, CardSearchOutcome,
    testing::Values(
        SearchCase{"Found", 1001, {.findCard = {159}}, true, std::nullopt, 0},
        SearchCase{"NoCardIsAnAnswer", 1001, {.findCard = {128}}, false, std::nullopt, 0},
        SearchCase{"Timeout", 1001, {.findCard = {2}}, false, reader::ReadStep::FindCard, 2},
        SearchCase{"SerialPortSetsSpeedFirst",
                   5,
                   {.setComBaud = {144}, .findCard = {159}},
                   true,
                   std::nullopt,
                   0},
        SearchCase{"SerialPortSpeedChangeFails",
                   5,
                   {.setComBaud = {2, 2}, .getComBaud = {144}},
                   false,
                   reader::ReadStep::SetBaud,
                   2}),
    [](const testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

TEST(ReadStepName, everyStepHasItsOwnName) {
    using reader::ReadStep;
    std::set<std::string_view> names;
    for (ReadStep step : {ReadStep::GetBaud, ReadStep::SetBaud, ReadStep::SamId, ReadStep::FindCard,
                          ReadStep::SelectCard, ReadStep::ReadCard, ReadStep::DecodePhoto})
        names.insert(reader::readStepName(step));
    EXPECT_EQ(names, (std::set<std::string_view>{"get_baud", "set_baud", "sam_id", "find_card",
                                                 "select_card", "read_card", "decode_photo"}));
}

}  // namespace
}  // namespace readertest
