// The pieces of idcard-read: its options, its JSON, its console view and the
// text tap that lets it print the fields the report was built from.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "card/cardtext.h"
#include "cli/cardjson.h"
#include "cli/consoleview.h"
#include "cli/options.h"
#include "cli/texttap.h"
#include "photo/photobuild.h"
#include "base/platformerror.h"
#include "reader/readcommand.h"
#include "scriptedlibrary.h"
#include "tempworkdir.h"

namespace readertest {
namespace {

cli::ParsedOptions parse(std::vector<std::string_view> arguments) {
    return cli::parseOptions(arguments);
}

struct GoodOptions {
    std::vector<std::string_view> arguments;
    int port;
    int baud;
    bool json;
    bool help;
};

void printArguments(const std::vector<std::string_view>& arguments, std::ostream* out) {
    *out << "idcard-read";
    for (const auto argument : arguments) *out << ' ' << argument;
}

void PrintTo(const GoodOptions& row, std::ostream* out) { printArguments(row.arguments, out); }

class GoodOptionsTable : public testing::TestWithParam<GoodOptions> {};

TEST_P(GoodOptionsTable, parse) {
    const GoodOptions& row = GetParam();
    const cli::ParsedOptions parsed = parse(row.arguments);
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.port, row.port);
    EXPECT_EQ(parsed.options.baud, row.baud);
    EXPECT_EQ(parsed.options.json, row.json);
    EXPECT_EQ(parsed.options.help, row.help);
}

INSTANTIATE_TEST_SUITE_P(
    Options, GoodOptionsTable,
    testing::Values(GoodOptions{{}, 1001, 115200, false, false},
                    GoodOptions{{"--port", "usb"}, 1001, 115200, false, false},
                    GoodOptions{{"--port", "USB"}, 1001, 115200, false, false},
                    GoodOptions{{"--port", "COM1"}, 1, 115200, false, false},
                    GoodOptions{{"--port", "COM01"}, 1, 115200, false, false},
                    GoodOptions{{"--port=com16", "--baud=9600"}, 16, 9600, false, false},
                    GoodOptions{{"--baud", "57600", "--port", "Com09", "--json"}, 9, 57600, true, false},
                    GoodOptions{{"--port", "COM3", "--port", "usb"}, 1001, 115200, false, false},
                    GoodOptions{{"--help"}, 1001, 115200, false, true},
                    GoodOptions{{"-h"}, 1001, 115200, false, true},
                    GoodOptions{{"--baud", "9600", "-h"}, 1001, 9600, false, true}));

struct BadOptions {
    std::vector<std::string_view> arguments;
    std::string errorPart;
};

void PrintTo(const BadOptions& row, std::ostream* out) { printArguments(row.arguments, out); }

class BadOptionsTable : public testing::TestWithParam<BadOptions> {};

TEST_P(BadOptionsTable, areRejectedWithAReason) {
    const BadOptions& row = GetParam();
    const std::string error = parse(row.arguments).error;
    EXPECT_NE(error.find(row.errorPart), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Options, BadOptionsTable,
    testing::Values(BadOptions{{"--port"}, "--port needs a value"},
                    BadOptions{{"--baud"}, "--baud needs a value"},
                    BadOptions{{"--port", "COM0"}, "unknown port \"COM0\""},
                    BadOptions{{"--port", "COM17"}, "unknown port \"COM17\""},
                    BadOptions{{"--port", "COM001"}, "unknown port"},
                    BadOptions{{"--port", "COM+1"}, "unknown port"},
                    BadOptions{{"--port", "1001"}, "unknown port"},
                    BadOptions{{"--port="}, "unknown port \"\""},
                    BadOptions{{"--port", "/dev/ttyS0"}, "unknown port"},
                    BadOptions{{"--baud", "4800"}, "unsupported speed \"4800\""},
                    BadOptions{{"--baud", "115200x"}, "unsupported speed"},
                    BadOptions{{"--baud", "-9600"}, "unsupported speed"},
                    BadOptions{{"--baud", "99999999999999999999"}, "unsupported speed"},
                    BadOptions{{"--json=yes"}, "unknown argument \"--json=yes\""},
                    BadOptions{{"--help=yes"}, "unknown argument \"--help=yes\""},
                    BadOptions{{"-p", "usb"}, "unknown argument \"-p\""},
                    BadOptions{{"COM3"}, "unknown argument \"COM3\""}));

void putUnits(card::CardTextRecord& record, std::size_t offset, std::u16string_view units) {
    for (const char16_t unit : units) {
        record[offset++] = static_cast<std::uint8_t>(unit & 0xFF);
        record[offset++] = static_cast<std::uint8_t>(unit >> 8);
    }
}

TEST(CardJson, layoutNameAndEveryFieldUnderItsKeyEscaped) {
    card::CardTextRecord record{};
    putUnits(record, 0, u"名\"a\\b");         // name: quote and backslash
    putUnits(record, 30, u"\n");              // sex: a line feed
    putUnits(record, 52, u"\x01\x1f\t\r\x7f");  // address: control characters
    putUnits(record, 122, u"\xD800x");        // identity number: an unpaired surrogate
    putUnits(record, 248, u"J");

    EXPECT_EQ(cli::cardJson(card::DecodeCardText(record)),
              "{\"layout\":\"J\",\"name\":\"名\\\"a\\\\b\",\"sex\":\"\\n\",\"birth_date\":\"\","
              "\"address\":\"\\u0001\\u001f\\t\\r\x7f\",\"id_number\":\"\xEF\xBF\xBDx\","
              "\"issuing_authority\":\"\",\"valid_from\":\"\",\"valid_until\":\"\","
              "\"permit_number\":\"\",\"issue_count\":\"\",\"type_mark\":\"J\"}");
}

TEST(CardJson, standardAndLayoutIUseTheirOwnKeys) {
    const card::CardTextRecord zero{};
    const std::string standard = cli::cardJson(card::DecodeCardText(zero));
    EXPECT_EQ(standard.rfind("{\"layout\":\"standard\",\"name\":\"\",\"sex\":\"\",\"ethnicity\":\"\"", 0), 0u);

    card::CardTextRecord permanent{};
    putUnits(permanent, 0, u"TEST SAMPLE");
    putUnits(permanent, 248, u"I");
    const std::string json = cli::cardJson(card::DecodeCardText(permanent));
    EXPECT_EQ(json.rfind("{\"layout\":\"I\",\"english_name\":\"TEST SAMPLE\",", 0), 0u);
    EXPECT_EQ(json.find("\"ethnicity\""), std::string::npos);
}

class ConsoleViewTest : public testing::Test {
protected:
    TempWorkDir m_dir;
    cli::ConsoleView m_view{1001, 115200};
};

TEST_F(ConsoleViewTest, loadsTheBitmapTheCommandWrites) {
    const std::vector<std::uint8_t> pixels(38857, 0x80);
    ASSERT_EQ(photo::BuildPhotoFile(pixels.data()), photo::PhotoBuildResult::Done);
    m_view.loadPicture("zp1.bmp");
    EXPECT_TRUE(m_view.pictureLoaded());
}

TEST_F(ConsoleViewTest, fileThatIsNotAPictureIsAPlatformErrorNamingIt) {
    std::ofstream("zp1.bmp", std::ios::binary) << "BM but not a bitmap";
    try {
        m_view.loadPicture("zp1.bmp");
        FAIL() << "no error";
    } catch (const base::PlatformError& error) {
        EXPECT_NE(std::string(error.what()).find("\"zp1.bmp\""), std::string::npos) << error.what();
    }
    EXPECT_FALSE(m_view.pictureLoaded());
}

TEST_F(ConsoleViewTest, missingFileIsAPlatformError) {
    EXPECT_THROW(m_view.loadPicture("zp1.bmp"), base::PlatformError);
}

TEST_F(ConsoleViewTest, tapKeepsTheRecordOfThePlainReadAfter33) {
    card::CardTextRecord record{};
    putUnits(record, 0, u"样例");
    putUnits(record, 248, u"J");
    startScript({.getSamId = {144}, .findCard = {159}, .selectCard = {144}, .readFp = {33},
                 .read = {144}, .unpack = {1}, .text = record});
    const cli::TextRecordTap tap(scriptedLibrary());

    reader::ReadCommand(m_view, tap.library());

    ASSERT_FALSE(m_view.message());
    ASSERT_TRUE(m_view.memo());
    EXPECT_EQ(tap.record(), record);
    EXPECT_EQ(*m_view.memo(), card::BuildCardReport(tap.record()));
    EXPECT_TRUE(m_view.pictureLoaded());
    ASSERT_EQ(callLog().size(), 6u);  // identifier, search, selection, two reads, unpack
    EXPECT_EQ(callLog()[4], "SDT_ReadBaseMsg(1001, text, &textLength, photo, &photoLength, 1)");
}

}  // namespace
}  // namespace readertest
