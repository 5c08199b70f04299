// Result 1 (a port that cannot be used) and why: the read steps ask the
// library's port check right after such a failure, and the cause is put
// into words for the command line and the service.
#include "reader/portproblem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "abi/portcheck.h"
#include "reader/readsteps.h"
#include "scriptedlibrary.h"

namespace readertest {
namespace {

// The ports the fake port check was asked about; it answers "in use" with
// system error 16.
std::vector<int> g_portsChecked;

int IDCARD_LIBCALL portInUse(int port, int* systemError) {
    g_portsChecked.push_back(port);
    if (systemError) *systemError = 16;
    return SDTAPI_PORT_IN_USE;
}

reader::ReaderLibrary libraryWithPortCheck(Script script) {
    startScript(std::move(script));
    g_portsChecked.clear();
    reader::ReaderLibrary library = scriptedLibrary();
    library.checkPort = &portInUse;
    return library;
}

struct AskedCase {
    const char* name;
    int port;
    Script script;
    reader::ReadStep step;
    int code;
    bool asked;  // whether the port check is asked
};

void PrintTo(const AskedCase& row, std::ostream* out) {
    *out << row.name;
}

class PortProblemOfARead : public testing::TestWithParam<AskedCase> {};

TEST_P(PortProblemOfARead, isAskedForResultOneOnly) {
    const AskedCase& row = GetParam();
    const auto outcome = reader::RunReadSteps(libraryWithPortCheck(row.script), row.port, 9600);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->step, row.step);
    EXPECT_EQ(outcome.failure->code, row.code);
    EXPECT_EQ(outcome.failure->message.empty(), false);
    if (row.asked) {
        ASSERT_TRUE(outcome.failure->portProblem);
        EXPECT_EQ(outcome.failure->portProblem->port, row.port);
        EXPECT_EQ(outcome.failure->portProblem->cause, SDTAPI_PORT_IN_USE);
        EXPECT_EQ(outcome.failure->portProblem->systemError, 16);
        EXPECT_EQ(g_portsChecked, std::vector<int>{row.port});
    } else {
        EXPECT_FALSE(outcome.failure->portProblem);
        EXPECT_TRUE(g_portsChecked.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, PortProblemOfARead,
    testing::Values(
        AskedCase{"SpeedQueryOnCom3",
                  3,
                  {.setComBaud = {1}, .getComBaud = {1}},
                  reader::ReadStep::GetBaud,
                  1,
                  true},
        AskedCase{"IdentifierOnUsb", 1001, {.getSamId = {1}}, reader::ReadStep::SamId, 1, true},
        AskedCase{
            "TimeoutIsNoPortProblem", 1001, {.getSamId = {2}}, reader::ReadStep::SamId, 2, false},
        AskedCase{"NoCardIsNoPortProblem",
                  1001,
                  {.getSamId = {144}, .findCard = {128}},
                  reader::ReadStep::FindCard,
                  128,
                  false},
        // The decoder's results are its own: 1 is its success, never a port.
        AskedCase{"DecoderFailureIsNoPortProblem",
                  1001,
                  {.getSamId = {144},
                   .findCard = {159},
                   .selectCard = {144},
                   .readFp = {144},
                   .unpack = {-1}},
                  reader::ReadStep::DecodePhoto,
                  -1,
                  false}),
    [](const testing::TestParamInfo<AskedCase>& info) { return info.param.name; });

TEST(PortProblemOfASearch, isAskedForResultOne) {
    const auto search = reader::searchCard(libraryWithPortCheck({.findCard = {1}}), 1001, 9600);
    ASSERT_TRUE(search.failure && search.failure->portProblem);
    EXPECT_EQ(search.failure->portProblem->cause, SDTAPI_PORT_IN_USE);
    EXPECT_EQ(g_portsChecked, std::vector<int>{1001});
}

// A maker's library has no port check: the failure is as before.
TEST(PortProblemOfARead, isNoneWithoutThePortCheck) {
    startScript({.getSamId = {1}});
    const auto outcome = reader::RunReadSteps(scriptedLibrary(), 1001, 9600);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->code, 1);
    EXPECT_FALSE(outcome.failure->portProblem);
}

struct TextCase {
    reader::PortProblem problem;
    std::string_view name;
    std::string text;  // the start of the text, before any system error
};

class PortProblemWords : public testing::TestWithParam<TextCase> {};

TEST_P(PortProblemWords, nameTheCauseAndThePort) {
    const TextCase& row = GetParam();
    EXPECT_EQ(reader::portCauseName(row.problem.cause), row.name);
    const std::string text = reader::portProblemText(row.problem);
    EXPECT_EQ(text.rfind(row.text, 0), 0u) << text;
    const std::string systemPart =
        "(system error " + std::to_string(row.problem.systemError) + ": ";
    if (row.problem.systemError == 0)
        EXPECT_EQ(text, row.text);
    else
        EXPECT_NE(text.find(systemPart, row.text.size()), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Causes, PortProblemWords,
    testing::Values(
        TextCase{{3, SDTAPI_PORT_ABSENT, ENOENT}, "absent", "COM3 does not exist"},
        TextCase{{16, SDTAPI_PORT_IN_USE, EBUSY}, "in_use", "COM16 is in use by another program"},
        TextCase{
            {1, SDTAPI_PORT_ACCESS_DENIED, EACCES}, "access_denied", "access to COM1 is denied"},
        TextCase{{1001, SDTAPI_PORT_NO_DEVICE, 0}, "no_device", "no device is set up for USB"},
        TextCase{{1001, SDTAPI_PORT_BAD_SETTING, 0},
                 "bad_setting",
                 "the setting of USB is malformed, or its card file cannot be loaded"},
        TextCase{{17, SDTAPI_PORT_NOT_A_PORT, 0},
                 "not_a_port",
                 "port 17 is not a port the reader library knows"},
        TextCase{{2, SDTAPI_PORT_NOT_SERIAL_LINE, ENOTTY},
                 "not_serial_line",
                 "COM2 is set up as a device that is not a serial line"},
        TextCase{{2, SDTAPI_PORT_LINE_FAILED, EINVAL},
                 "line_failed",
                 "COM2 opened, but refused the line settings"},
        TextCase{{2, SDTAPI_PORT_INTERNAL_ERROR, 0},
                 "internal_error",
                 "the reader library failed inside"},
        TextCase{{2, SDTAPI_PORT_OPENS, 0},
                 "opens",
                 "COM2 opens now: it could not be used at the time of the read"},
        TextCase{{2, 42, 0}, "unknown", "COM2 cannot be used (cause 42)"}));

}  // namespace
}  // namespace readertest
