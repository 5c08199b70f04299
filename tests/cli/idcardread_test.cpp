// The pieces of idcard-read: its options, its port list, its console view
// and the read's outcome it prints the fields from.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "abi/portcheck.h"
#include "base/platformerror.h"
#include "card/cardtext.h"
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
