#include "reader/readcommand.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include "base/platformerror.h"
#include "base/utf.h"
#include "card/cardtext.h"
#include "photo/bitmapheader.h"
#include "scriptedlibrary.h"
#include "tempdir.h"
#include "utf16.h"

namespace readertest {
namespace {

// A fictional resident identity card.
card::CardTextRecord sampleRecord() {
    card::CardTextRecord record{};
    testsupport::writeUtf16(record, 0, u"测试样例");
    testsupport::writeUtf16(record, 30, u"1");
    testsupport::writeUtf16(record, 32, u"01");
    testsupport::writeUtf16(record, 36, u"19900101");
    testsupport::writeUtf16(record, 52, u"虚构省示例市测试路1号");
    testsupport::writeUtf16(record, 122, u"000000199001010000");
    testsupport::writeUtf16(record, 158, u"示例市公安局");
    testsupport::writeUtf16(record, 188, u"20200101");
    testsupport::writeUtf16(record, 204, u"20400101");
    return record;
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The log entries the command should produce, by step.
std::string p(int port) {
    return std::to_string(port);
}
std::string setBaud(int port, int current, int desired) {
    return "SDT_SetCOMBaud(" + p(port) + ", " + p(current) + ", " + p(desired) + ")";
}
std::string getBaud(int port) {
    return "SDT_GetCOMBaud(" + p(port) + ", &currentBaud)";
}
std::string samId(int port) {
    return "SDT_GetSAMIDToStr(" + p(port) + ", samId, 1)";
}
std::string findCard(int port) {
    return "SDT_StartFindIDCard(" + p(port) + ", managementInfo, 1)";
}
std::string selectCard(int port) {
    return "SDT_SelectIDCard(" + p(port) + ", managementInfo, 1)";
}
std::string readFp(int port) {
    return "SDT_ReadBaseFPMsg(" + p(port) +
           ", text, &textLength, photo, &photoLength, fingerprint, &fingerprintLength, 1)";
}
std::string readPlain(int port) {
    return "SDT_ReadBaseMsg(" + p(port) + ", text, &textLength, photo, &photoLength, 1)";
}
std::string message(const std::string& text) {
    return "view.showMessage(" + text + ")";
}
const std::string kUnpack = "unpack(photo, decoded, 0)";
const std::string kLoad = "view.loadPicture(zp1.bmp)";
const std::string kSetMemo = "view.setMemoText";
const std::vector<std::string> kOpening = {"view.clearMemo", "view.clearPicture",
                                           "view.GetPortNum"};

// A script in which every step from the identifier query on succeeds.
Script readsFine(Script speedStep = {}) {
    speedStep.getSamId = {144};
    speedStep.findCard = {159};
    speedStep.selectCard = {144};
    speedStep.readFp = {144};
    speedStep.unpack = {1};
    return speedStep;
}

std::vector<std::string> cardSteps(int port) {
    return {samId(port), findCard(port), selectCard(port), readFp(port), kUnpack};
}

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct ReadCase {
    std::string name;
    int port;
    int baud;
    Script script;
    std::vector<std::string> calls;  // after the opening clears and port query
    bool shown;                      // photo and report displayed at the end
};

void PrintTo(const ReadCase& row, std::ostream* out) {
    *out << row.name;
}

class ReadCommandTable : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadCommandTable, makesExactlyTheseCallsAndDisplays) {
    const ReadCase& row = GetParam();
    testsupport::TempWorkDir dir;
    Script script = row.script;
    script.text = sampleRecord();
    startScript(script);
    RecordingView view(row.port, row.baud);

    const reader::ReadCommandOutcome outcome = reader::ReadCommand(view, scriptedLibrary());

    auto expected = concat({kOpening, row.calls});
    if (row.shown) expected.insert(expected.end(), {kLoad, kSetMemo});
    EXPECT_EQ(callLog(), expected);
    if (row.shown) {
        EXPECT_EQ(view.memo, card::BuildCardReport(sampleRecord()));
        EXPECT_EQ(view.picture, photo::kBitmapFileBytes);
        EXPECT_EQ(outcome.message, std::nullopt);
        EXPECT_EQ(outcome.steps.text, sampleRecord());
    } else {
        EXPECT_EQ(view.memo, u"");
        EXPECT_EQ(view.picture, std::nullopt);
        EXPECT_FALSE(std::filesystem::exists("zp1.bmp"));
        // The caller is handed the message the view showed, and its step.
        ASSERT_TRUE(outcome.message && outcome.steps.failure);
        EXPECT_EQ(message(base::toUtf8(*outcome.message)), callLog().back());
        EXPECT_EQ(outcome.steps.failure->message, *outcome.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ReadSteps, ReadCommandTable,
    testing::Values(
        ReadCase{"UsbSkipsSpeedStepAndNeverAsksSpeed", 1001, 115200, readsFine(), cardSteps(1001),
                 true},
        ReadCase{"Com3At57600WithDeviceAlreadyThere", 3, 57600, readsFine({.setComBaud = {144}}),
                 concat({{"view.GetPortBaud", setBaud(3, 57600, 57600)}, cardSteps(3)}), true},
        ReadCase{"Negotiates9600To115200", 7, 115200,
                 readsFine({.setComBaud = {2, 144}, .getComBaud = {144}, .deviceBaud = 9600}),
                 concat({{"view.GetPortBaud", setBaud(7, 115200, 115200), getBaud(7),
                          setBaud(7, 9600, 115200)},
                         cardSteps(7)}),
                 true},
        ReadCase{"SpeedQueryFailingOnCom1",
                 1,
                 9600,
                 readsFine({.setComBaud = {33}, .getComBaud = {1}}),
                 {"view.GetPortBaud", setBaud(1, 9600, 9600), getBaud(1),
                  message("获取设备波特率失败.ErrCode = 1")},
                 false},
        ReadCase{"SpeedChangeFailingOnCom16",
                 16,
                 38400,
                 readsFine({.setComBaud = {2, 2}, .getComBaud = {144}, .deviceBaud = 115200}),
                 {"view.GetPortBaud", setBaud(16, 38400, 38400), getBaud(16),
                  setBaud(16, 115200, 38400), message("修改设备波特率失败.ErrCode = 2")},
                 false},
        ReadCase{"Port0SkipsSpeedStep",
                 0,
                 9600,
                 {.getSamId = {1}},
                 {samId(0), message("获取SAMID号失败.ErrCode = 1")},
                 false},
        ReadCase{"Port17SkipsSpeedStep",
                 17,
                 9600,
                 {.getSamId = {144}, .findCard = {128}},
                 {samId(17), findCard(17), message("寻卡失败.ErrCode = 128")},
                 false},
        ReadCase{"NegativePortSkipsSpeedStepAndKeepsMinusSign",
                 -1,
                 9600,
                 {.getSamId = {-2}},
                 {samId(-1), message("获取SAMID号失败.ErrCode = -2")},
                 false},
        ReadCase{"CardSearchReturning144IsAFailure",
                 1001,
                 0,
                 {.getSamId = {144}, .findCard = {144}},
                 {samId(1001), findCard(1001), message("寻卡失败.ErrCode = 144")},
                 false},
        ReadCase{"CardSearchWithMostNegativeResult",
                 1001,
                 0,
                 {.getSamId = {144}, .findCard = {INT_MIN}},
                 {samId(1001), findCard(1001), message("寻卡失败.ErrCode = -2147483648")},
                 false},
        ReadCase{"SelectionFailing",
                 1001,
                 0,
                 {.getSamId = {144}, .findCard = {159}, .selectCard = {129}},
                 {samId(1001), findCard(1001), selectCard(1001), message("选卡失败.ErrCode = 129")},
                 false},
        ReadCase{
            "Result33LeadsToExactlyOnePlainRead",
            1001,
            0,
            {.getSamId = {144},
             .findCard = {159},
             .selectCard = {144},
             .readFp = {33},
             .read = {144},
             .unpack = {1}},
            {samId(1001), findCard(1001), selectCard(1001), readFp(1001), readPlain(1001), kUnpack},
            true},
        ReadCase{"PlainReadReturning33IsAFailure",
                 1001,
                 0,
                 {.getSamId = {144},
                  .findCard = {159},
                  .selectCard = {144},
                  .readFp = {33},
                  .read = {33}},
                 {samId(1001), findCard(1001), selectCard(1001), readFp(1001), readPlain(1001),
                  message("读取身份信息失败.ErrCode = 33")},
                 false},
        ReadCase{"OtherRecordReadFailureWithoutPlainRead",
                 1001,
                 0,
                 {.getSamId = {144}, .findCard = {159}, .selectCard = {144}, .readFp = {65}},
                 {samId(1001), findCard(1001), selectCard(1001), readFp(1001),
                  message("读取身份信息失败.ErrCode = 65")},
                 false},
        ReadCase{"PlainReadFailureReportsItsOwnResult",
                 1001,
                 0,
                 {.getSamId = {144},
                  .findCard = {159},
                  .selectCard = {144},
                  .readFp = {33},
                  .read = {2}},
                 {samId(1001), findCard(1001), selectCard(1001), readFp(1001), readPlain(1001),
                  message("读取身份信息失败.ErrCode = 2")},
                 false},
        ReadCase{"DecoderReturning0LeavesMemoEmpty",
                 1001,
                 0,
                 {.getSamId = {144},
                  .findCard = {159},
                  .selectCard = {144},
                  .readFp = {144},
                  .unpack = {0}},
                 concat({cardSteps(1001), {message("照片解码失败.ErrCode = 0")}}),
                 false},
        ReadCase{"DecoderNegativeResult",
                 1001,
                 0,
                 {.getSamId = {144},
                  .findCard = {159},
                  .selectCard = {144},
                  .readFp = {144},
                  .unpack = {-3}},
                 concat({cardSteps(1001), {message("照片解码失败.ErrCode = -3")}}),
                 false}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

class ReadCommandTest : public testing::Test {
protected:
    testsupport::TempWorkDir m_dir;
};

TEST_F(ReadCommandTest, photoFileThatCannotBeCreatedRaisesPlatformError) {
    std::filesystem::create_directory("zp1.bmp");  // not creatable as a file, even for root
    Script script = readsFine();
    script.text = sampleRecord();
    startScript(script);
    RecordingView view(1001, 115200);

    EXPECT_THROW(reader::ReadCommand(view, scriptedLibrary()), base::PlatformError);

    EXPECT_EQ(callLog(), concat({kOpening, cardSteps(1001)}));  // no message, no load
    EXPECT_EQ(view.memo, u"");
    EXPECT_EQ(view.picture, std::nullopt);
}

TEST_F(ReadCommandTest, pictureThatCannotBeLoadedRaisesPlatformErrorAfterWritingFile) {
    startScript(readsFine());
    RecordingView view(1001, 115200);
    view.failLoad = true;

    EXPECT_THROW(reader::ReadCommand(view, scriptedLibrary()), base::PlatformError);

    EXPECT_EQ(callLog(), concat({kOpening, cardSteps(1001), {kLoad}}));
    EXPECT_EQ(view.memo, u"");
    EXPECT_EQ(view.picture, std::nullopt);
    EXPECT_EQ(std::filesystem::file_size("zp1.bmp"), photo::kBitmapFileBytes);
}

TEST_F(ReadCommandTest, successWritesDecodedPhotoAndLaterFailureKeepsFile) {
    startScript(readsFine());
    RecordingView view(1001, 115200);
    reader::ReadCommand(view, scriptedLibrary());

    const auto file = readFile("zp1.bmp");
    ASSERT_EQ(file.size(), static_cast<std::size_t>(photo::kBitmapFileBytes));
    EXPECT_TRUE(
        std::equal(photo::kBitmapFileHeader.begin(), photo::kBitmapFileHeader.end(), file.begin()));
    // The decoder's first pixel, blue and red exchanged, opens the pixel rows.
    EXPECT_EQ(file[54], kFirstPixel[2]);
    EXPECT_EQ(file[55], kFirstPixel[1]);
    EXPECT_EQ(file[56], kFirstPixel[0]);

    startScript({.getSamId = {144}, .findCard = {128}});
    reader::ReadCommand(view, scriptedLibrary());
    EXPECT_EQ(callLog().back(), message("寻卡失败.ErrCode = 128"));
    EXPECT_EQ(view.memo, u"");
    EXPECT_EQ(view.picture, std::nullopt);
    EXPECT_EQ(readFile("zp1.bmp"), file);
}

TEST_F(ReadCommandTest, everyRunStartsFromZeroFilledBuffers) {
    card::CardTextRecord full;
    full.fill(0x41);  // every byte non-zero: any leftover would show
    Script first = readsFine();
    first.text = full;
    startScript(first);
    RecordingView view(1001, 115200);
    reader::ReadCommand(view, scriptedLibrary());
    ASSERT_EQ(view.memo, card::BuildCardReport(full));

    // A short block, with a length that is not consulted: parsed from the
    // zero-filled buffer with whatever bytes it holds.
    card::CardTextRecord shortBlock{};
    testsupport::writeUtf16(shortBlock, 0, u"短");
    Script second = readsFine();
    second.text = shortBlock;
    second.textBytes = 2;
    second.reportedTextLength = 9999;
    startScript(second);
    reader::ReadCommand(view, scriptedLibrary());

    EXPECT_EQ(callLog(),
              concat({kOpening, cardSteps(1001), {kLoad, kSetMemo}}));  // no "(not zeroed)"
    EXPECT_EQ(view.memo, card::BuildCardReport(shortBlock));
}

#ifndef _WIN32
// Lets the process write at most `bytes` to any file while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_saved;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = nullptr;
};

TEST_F(ReadCommandTest, shortPhotoFileWriteShowsSaveMessage) {
    startScript(readsFine());
    RecordingView view(1001, 115200);
    {
        FileSizeLimit limit(1000);
        const reader::ReadCommandOutcome outcome = reader::ReadCommand(view, scriptedLibrary());
        EXPECT_EQ(outcome.message, u"保存照片数据失败.");
        EXPECT_FALSE(outcome.steps.failure);  // every library step succeeded
    }
    EXPECT_EQ(callLog(), concat({kOpening, cardSteps(1001), {message("保存照片数据失败.")}}));
    EXPECT_EQ(view.memo, u"");
    EXPECT_EQ(view.picture, std::nullopt);
}
#endif

}  // namespace
}  // namespace readertest
