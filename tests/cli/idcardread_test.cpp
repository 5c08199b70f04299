// The pieces of idcard-read: its options, the card's JSON, its console view
// and the read's outcome it prints the fields from.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <fstream>
#include <string>
#include <vector>

#include "abi/portcheck.h"
#include "base/platformerror.h"
#include "card/cardtext.h"
#include "cardjson/asciijson.h"
#include "cardjson/cardjson.h"
#include "cli/consoleview.h"
#include "cli/options.h"
#include "cli/portlist.h"
#include "photo/photobuild.h"
#include "reader/readcommand.h"
#include "scriptedlibrary.h"
#include "tempdir.h"
#include "utf16.h"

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
    bool listPorts = false;
    std::string photoFile = {};
    bool noPause = false;
};

void printArguments(const std::vector<std::string_view>& arguments, std::ostream* out) {
    *out << "idcard-read";
    for (const auto argument : arguments) *out << ' ' << argument;
}

void PrintTo(const GoodOptions& row, std::ostream* out) {
    printArguments(row.arguments, out);
}

class GoodOptionsTable : public testing::TestWithParam<GoodOptions> {};

TEST_P(GoodOptionsTable, parse) {
    const GoodOptions& row = GetParam();
    const cli::ParsedOptions parsed = parse(row.arguments);
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.port, row.port);
    EXPECT_EQ(parsed.options.baud, row.baud);
    EXPECT_EQ(parsed.options.json, row.json);
    EXPECT_EQ(parsed.options.help, row.help);
    EXPECT_EQ(parsed.options.listPorts, row.listPorts);
    EXPECT_EQ(parsed.options.photoFile, row.photoFile);
    EXPECT_EQ(parsed.options.noPause, row.noPause);
}

INSTANTIATE_TEST_SUITE_P(
    Options, GoodOptionsTable,
    testing::Values(
        GoodOptions{{}, 1001, 115200, false, false},
        GoodOptions{{"--port", "usb"}, 1001, 115200, false, false},
        GoodOptions{{"--port", "USB"}, 1001, 115200, false, false},
        GoodOptions{{"--port", "COM1"}, 1, 115200, false, false},
        GoodOptions{{"--port", "COM01"}, 1, 115200, false, false},
        GoodOptions{{"--port=com16", "--baud=9600"}, 16, 9600, false, false},
        GoodOptions{{"--baud", "57600", "--port", "Com09", "--json"}, 9, 57600, true, false},
        GoodOptions{{"--port", "COM3", "--port", "usb"}, 1001, 115200, false, false},
        GoodOptions{{"--help"}, 1001, 115200, false, true},
        GoodOptions{{"-h"}, 1001, 115200, false, true},
        GoodOptions{{"--baud", "9600", "-h"}, 1001, 9600, false, true},
        GoodOptions{{"--list-ports"}, 1001, 115200, false, false, true},
        GoodOptions{{"--photo", "照片/持证人.bmp", "--no-pause"},
                    1001,
                    115200,
                    false,
                    false,
                    false,
                    "照片/持证人.bmp",
                    true},
        GoodOptions{
            {"--photo=a.bmp", "--photo", "b.bmp"}, 1001, 115200, false, false, false, "b.bmp"}));

struct BadOptions {
    std::vector<std::string_view> arguments;
    std::string errorPart;
};

void PrintTo(const BadOptions& row, std::ostream* out) {
    printArguments(row.arguments, out);
}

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
                    BadOptions{{"--photo"}, "--photo needs a value"},
                    BadOptions{{"--photo="}, "--photo needs a file name"},
                    BadOptions{{"--no-pause=1"}, "unknown argument \"--no-pause=1\""},
                    BadOptions{{"--help=yes"}, "unknown argument \"--help=yes\""},
                    BadOptions{{"-p", "usb"}, "unknown argument \"-p\""},
                    BadOptions{{"COM3"}, "unknown argument \"COM3\""}));

TEST(CardJson, layoutNameAndEveryFieldUnderItsKeyEscaped) {
    card::CardTextRecord record{};
    testsupport::writeUtf16(record, 0, u"名\"a\\b");           // name: quote and backslash
    testsupport::writeUtf16(record, 30, u"\n");                // sex: a line feed
    testsupport::writeUtf16(record, 52, u"\x01\x1f\t\r\x7f");  // address: control characters
    testsupport::writeUtf16(record, 122, u"\xD800x");  // identity number: an unpaired surrogate
    testsupport::writeUtf16(record, 248, u"J");

    EXPECT_EQ(cardjson::cardJson(card::DecodeCardText(record)),
              "{\"layout\":\"J\",\"name\":\"名\\\"a\\\\b\",\"sex\":\"\\n\",\"birth_date\":\"\","
              "\"address\":\"\\u0001\\u001f\\t\\r\x7f\",\"id_number\":\"\xEF\xBF\xBDx\","
              "\"issuing_authority\":\"\",\"valid_from\":\"\",\"valid_until\":\"\","
              "\"permit_number\":\"\",\"issue_count\":\"\",\"type_mark\":\"J\","
              "\"sex_name\":null,\"checks\":{\"id_check_digit\":false,\"id_birth_date\":null,"
              "\"id_sex\":null,\"issue_date\":false,\"expiry_date\":false,"
              "\"dates_in_order\":null}}");
}

// A record with type mark `mark` ('I', 'J', or 0 for the standard layout)
// holding `values` at its layout's offsets.
card::CardTextRecord recordOf(char16_t mark,
                              std::vector<std::pair<std::string_view, std::u16string>> values) {
    card::CardTextRecord record{};
    if (mark) testsupport::writeUtf16(record, 248, std::u16string(1, mark));
    const auto layout = card::layoutForTypeMark(mark);
    for (const auto& [key, value] : values)
        for (const auto& field : card::layoutFields(layout))
            if (field.key == key) testsupport::writeUtf16(record, field.offset, value);
    return record;
}

// The card JSON from its first member after the raw fields to its end.
std::string tailOf(const card::CardTextRecord& record) {
    const std::string json = cardjson::cardJson(card::DecodeCardText(record));
    const auto start = json.find(",\"sex_name\":");
    return start == std::string::npos ? json : json.substr(start + 1);
}

struct NamesAndChecks {
    const char* name;
    card::CardTextRecord record;
    std::string tail;  // the members after the raw fields, written out
};

void PrintTo(const NamesAndChecks& row, std::ostream* out) {
    *out << row.name;
}

class CardJsonNamesAndChecks : public testing::TestWithParam<NamesAndChecks> {};

TEST_P(CardJsonNamesAndChecks, followTheRawFields) {
    EXPECT_EQ(tailOf(GetParam().record), GetParam().tail);
}

INSTANTIATE_TEST_SUITE_P(
    CardJson, CardJsonNamesAndChecks,
    testing::Values(
        NamesAndChecks{"StandardAllPass",
                       recordOf(0, {{"sex", u"2"},
                                    {"ethnicity", u"01"},
                                    {"birth_date", u"20000229"},
                                    {"id_number", u"99999920000229006X"},
                                    {"valid_from", u"20200301"},
                                    {"valid_until", u"长期"}}),
                       "\"sex_name\":\"女\",\"ethnicity_name\":\"汉\",\"checks\":{"
                       "\"id_check_digit\":true,\"id_birth_date\":true,\"id_sex\":true,"
                       "\"issue_date\":true,\"expiry_date\":true,\"dates_in_order\":true}}"},
        NamesAndChecks{"StandardCodesOutsideTablesAndFailingChecks",
                       recordOf(0, {{"sex", u"7"},
                                    {"ethnicity", u"99"},
                                    {"birth_date", u"20000228"},
                                    {"id_number", u"999999200002290061"},
                                    {"valid_from", u"20300301"},
                                    {"valid_until", u"20200301"}}),
                       "\"sex_name\":null,\"ethnicity_name\":null,\"checks\":{"
                       "\"id_check_digit\":false,\"id_birth_date\":false,\"id_sex\":null,"
                       "\"issue_date\":true,\"expiry_date\":true,\"dates_in_order\":false}}"},
        NamesAndChecks{"LayoutJSexDigitDisagrees",
                       recordOf(u'J', {{"sex", u"1"},
                                       {"birth_date", u"20000229"},
                                       {"id_number", u"99999920000229006X"},
                                       {"valid_from", u"20200301"},
                                       {"valid_until", u"20300230"}}),
                       "\"sex_name\":\"男\",\"checks\":{\"id_check_digit\":true,"
                       "\"id_birth_date\":true,\"id_sex\":false,\"issue_date\":true,"
                       "\"expiry_date\":false,\"dates_in_order\":null}}"},
        NamesAndChecks{"LayoutINationalityNamed",
                       recordOf(u'I', {{"sex", u"2"},
                                       {"nationality", u"CIV"},
                                       {"issue_date", u"20230115"},
                                       {"expiry_date", u"20330115"}}),
                       "\"sex_name\":\"女\",\"nationality_name_zh\":\"科特迪瓦\","
                       "\"nationality_name_en\":\"Côte d'Ivoire\",\"checks\":{"
                       "\"id_check_digit\":null,\"id_birth_date\":null,\"id_sex\":null,"
                       "\"issue_date\":true,\"expiry_date\":true,\"dates_in_order\":true}}"},
        NamesAndChecks{"LayoutINationalityOutsideTheStandard",
                       recordOf(u'I', {{"sex", u"1"}, {"nationality", u"ZZZ"}}),
                       "\"sex_name\":\"男\",\"nationality_name_zh\":null,"
                       "\"nationality_name_en\":null,\"checks\":{\"id_check_digit\":null,"
                       "\"id_birth_date\":null,\"id_sex\":null,\"issue_date\":false,"
                       "\"expiry_date\":false,\"dates_in_order\":null}}"}),
    [](const testing::TestParamInfo<NamesAndChecks>& info) { return info.param.name; });

TEST(CardJson, standardAndLayoutIUseTheirOwnKeys) {
    const card::CardTextRecord zero{};
    const std::string standard = cardjson::cardJson(card::DecodeCardText(zero));
    EXPECT_EQ(
        standard.rfind("{\"layout\":\"standard\",\"name\":\"\",\"sex\":\"\",\"ethnicity\":\"\"", 0),
        0u);

    card::CardTextRecord permanent{};
    testsupport::writeUtf16(permanent, 0, u"TEST SAMPLE");
    testsupport::writeUtf16(permanent, 248, u"I");
    const std::string json = cardjson::cardJson(card::DecodeCardText(permanent));
    EXPECT_EQ(json.rfind("{\"layout\":\"I\",\"english_name\":\"TEST SAMPLE\",", 0), 0u);
    EXPECT_EQ(json.find("\"ethnicity\""), std::string::npos);
}

struct AwkwardText {
    const char* name;
    std::u16string text;
    std::string json;  // the serialized string value, quotes included
};

void PrintTo(const AwkwardText& row, std::ostream* out) {
    *out << row.name;
}

class JsonTextTable : public testing::TestWithParam<AwkwardText> {};

// The bytes every JSON string the programs write is made of.
TEST_P(JsonTextTable, serializesToTheseBytes) {
    const AwkwardText& row = GetParam();
    EXPECT_EQ(boost::json::serialize(cardjson::jsonText(row.text)), row.json);
}

INSTANTIATE_TEST_SUITE_P(
    CardJson, JsonTextTable,
    testing::Values(
        AwkwardText{"Empty", u"", "\"\""},
        AwkwardText{"QuoteAndBackslash", u"a\"b\\c", "\"a\\\"b\\\\c\""},
        AwkwardText{"SlashIsLeftAlone", u"1/2", "\"1/2\""},
        AwkwardText{"ShortEscapes", u"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        AwkwardText{"OtherControlsInLowerCaseHex", std::u16string(u"\0\x01\x0b\x0e\x1b\x1f", 6),
                    "\"\\u0000\\u0001\\u000b\\u000e\\u001b\\u001f\""},
        AwkwardText{"DeleteAndSpaceAreRaw", u"\x7f ~", "\"\x7f ~\""},
        AwkwardText{"NonAsciiIsRawUtf8", u"\u00e9\u7532\u2028\u2029\ufeff",
                    "\"\xC3\xA9\xE7\x94\xB2\xE2\x80\xA8\xE2\x80\xA9\xEF\xBB\xBF\""},
        AwkwardText{"SurrogatePairIsOneCharacter", u"\xD83D\xDE00", "\"\xF0\x9F\x98\x80\""},
        AwkwardText{"UnpairedSurrogatesBecomeReplacement", u"\xD800x\xDC00\xDC00\xD800",
                    "\"\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""}),
    [](const testing::TestParamInfo<AwkwardText>& info) { return info.param.name; });

struct AsciiCase {
    const char* name;
    std::string json;
    std::string ascii;
};

void PrintTo(const AsciiCase& row, std::ostream* out) {
    *out << row.name;
}

class AsciiJsonTable : public testing::TestWithParam<AsciiCase> {};

// The Windows build's --json output: ASCII only, the same values.
TEST_P(AsciiJsonTable, escapesEveryCharacterBeyondAscii) {
    const AsciiCase& row = GetParam();
    const std::string ascii = cardjson::escapeNonAscii(row.json);
    EXPECT_EQ(ascii, row.ascii);
    EXPECT_EQ(boost::json::parse(ascii), boost::json::parse(row.json));
}

INSTANTIATE_TEST_SUITE_P(
    CardJson, AsciiJsonTable,
    testing::Values(AsciiCase{"AsciiUnchanged", "{\"a\":\"x\\u0001\\\"/\x7f\",\"b\":null}",
                              "{\"a\":\"x\\u0001\\\"/\x7f\",\"b\":null}"},
                    AsciiCase{"TwoAndThreeByteCharacters", "[\"\xC3\xA9\xE5\xBC\xA0\xE4\xB8\x89\"]",
                              "[\"\\u00e9\\u5f20\\u4e09\"]"},
                    AsciiCase{"KeysToo", "{\"\xE5\x90\x8D\":1}", "{\"\\u540d\":1}"},
                    AsciiCase{"BeyondTheBasicPlaneAsASurrogatePair",
                              "[\"\xF0\x9F\x98\x80\xF0\xA0\x80\x80\"]",
                              "[\"\\ud83d\\ude00\\ud840\\udc00\"]"},
                    AsciiCase{"ByteOrderMarkAndLineSeparator", "[\"\xEF\xBB\xBF\xE2\x80\xA8\"]",
                              "[\"\\ufeff\\u2028\"]"}),
    [](const testing::TestParamInfo<AsciiCase>& info) { return info.param.name; });

// Bytes that are not UTF-8 cannot come from the card JSON; each still
// becomes one replacement character rather than being passed on.
TEST(CardJson, escapingTurnsBytesThatAreNotUtf8IntoReplacements) {
    EXPECT_EQ(cardjson::escapeNonAscii("\"\x80\xC3(\xED\xA0\x80\xF8\""),
              "\"\\ufffd\\ufffd(\\ufffd\\ufffd\\ufffd\\ufffd\"");
}

// The listing as printed: ports in the library's order with their device
// and state, then the devices no port reaches.
TEST(PortList, printsEachPortsDeviceAndStateThenTheDevicesNoPortReaches) {
    const cli::PortListing listing{{{1001, "virtual", false, SDTAPI_PORT_OPENS, 0},
                                    {1, "/dev/ttyS0", false, SDTAPI_PORT_LINE_FAILED, 0},
                                    {3, "/dev/ttyUSB0", true, SDTAPI_PORT_IN_USE, 0}},
                                   {"/dev/ttyACM0"}};
    EXPECT_EQ(cli::portListText(listing),
              "port   device                         now\n"
              "USB    virtual (default)              opens\n"
              "COM1   /dev/ttyS0 (default)           COM1 opened, but refused the line settings\n"
              "COM3   /dev/ttyUSB0                   COM3 is in use by another program\n"
              "\n"
              "Serial devices no port reaches (set SDTAPI_PORT_<n>, n 1 to 16, to reach one):\n"
              "      /dev/ttyACM0\n");
    EXPECT_EQ(cli::portListText({}),
              "port   device                         now\n(no port reaches a device)\n");
}

// The USB readers plugged in follow, each with its bus path, ID, serial
// number and state; a library without USB support lists no such section.
TEST(PortList, printsTheUsbReadersAfterThePorts) {
    cli::PortListing listing;
    listing.usbReaders =
        std::vector<cli::ListedUsbReader>{{"1-2", 0x0400, 0xC35A, "RD0001", SDTAPI_PORT_OPENS, 0},
                                          {"3-1.4", 0x0400, 0xC35A, "", SDTAPI_PORT_IN_USE, 0}};
    EXPECT_EQ(
        cli::portListText(listing),
        "port   device                         now\n(no port reaches a device)\n"
        "\n"
        "USB readers (ports 1001.. take them in this order; SDTAPI_PORT_<n>=usb:BUS-PATH "
        "picks one):\n"
        "      bus path   ID         serial               now\n"
        "      1-2        0400:c35a  RD0001               opens\n"
        "      3-1.4      0400:c35a  -                    USB is in use by another program\n");
    listing.usbReaders->clear();
    EXPECT_NE(cli::portListText(listing).find("      (none plugged in)\n"), std::string::npos);
    listing.usbReaders.reset();
    EXPECT_EQ(cli::portListText(listing).find("USB readers"), std::string::npos);
}

// A maker's library has neither port function: nothing to list.
TEST(PortList, needsTheLibrarysTwoPortFunctions) {
    EXPECT_FALSE(cli::listPorts(reader::ReaderLibrary{}));
}

TEST(PortList, aDeviceIsReachedUnderEitherSpelling) {
#ifdef _WIN32
    EXPECT_TRUE(cli::sameDevice("COM3", "\\\\.\\com3"));
    EXPECT_FALSE(cli::sameDevice("COM3", "COM13"));
#else
    EXPECT_TRUE(cli::sameDevice("/dev/null", "/dev/../dev/null"));
    EXPECT_FALSE(cli::sameDevice("/dev/null", "/dev/zero"));
    EXPECT_FALSE(cli::sameDevice("/dev/ttyNoSuch0", "/dev/ttyNoSuch1"));
#endif
}

class ConsoleViewTest : public testing::Test {
protected:
    testsupport::TempWorkDir m_dir;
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

TEST_F(ConsoleViewTest, outcomeHoldsTheRecordOfThePlainReadAfter33) {
    card::CardTextRecord record{};
    testsupport::writeUtf16(record, 0, u"样例");
    testsupport::writeUtf16(record, 248, u"J");
    startScript({.getSamId = {144},
                 .findCard = {159},
                 .selectCard = {144},
                 .readFp = {33},
                 .read = {144},
                 .unpack = {1},
                 .text = record});

    const reader::ReadCommandOutcome outcome = reader::ReadCommand(m_view, scriptedLibrary());

    ASSERT_FALSE(outcome.message);
    ASSERT_FALSE(m_view.message());
    ASSERT_TRUE(m_view.memo());
    EXPECT_EQ(outcome.steps.text, record);
    EXPECT_EQ(*m_view.memo(), card::BuildCardReport(outcome.steps.text));
    EXPECT_TRUE(m_view.pictureLoaded());
    ASSERT_EQ(callLog().size(), 6u);  // identifier, search, selection, two reads, unpack
    EXPECT_EQ(callLog()[4], "SDT_ReadBaseMsg(1001, text, &textLength, photo, &photoLength, 1)");
}

}  // namespace
}  // namespace readertest
