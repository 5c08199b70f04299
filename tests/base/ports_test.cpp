// Port numbers and their spellings, and the five line speeds, as every
// front end and the reader library take them.
#include "base/ports.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/speeds.h"

namespace {

struct NameCase {
    const char* name;
    std::optional<int> port;
};

class PortNameTable : public testing::TestWithParam<NameCase> {};

TEST_P(PortNameTable, readsUsbAndComPortsInAnyCase) {
    const NameCase& c = GetParam();
    EXPECT_EQ(base::portFromName(c.name), c.port) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, PortNameTable,
    testing::Values(NameCase{"usb", 1001}, NameCase{"USB", 1001}, NameCase{"uSb", 1001},
                    NameCase{"COM1", 1}, NameCase{"com1", 1}, NameCase{"COM01", 1},
                    NameCase{"Com09", 9}, NameCase{"COM10", 10}, NameCase{"COM16", 16},
                    NameCase{"COM0", std::nullopt}, NameCase{"COM00", std::nullopt},
                    NameCase{"COM17", std::nullopt}, NameCase{"COM001", std::nullopt},
                    NameCase{"COM+1", std::nullopt}, NameCase{"COM 1", std::nullopt},
                    NameCase{"COM", std::nullopt}, NameCase{"1001", std::nullopt},
                    NameCase{"usb1", std::nullopt}, NameCase{"LPT1", std::nullopt},
                    NameCase{"", std::nullopt}));

TEST(PortNames, serviceAndWindowSpellingsOfEveryPort) {
    struct Case {
        int port;
        const char* serviceName;
        const char* listName;
    };
    for (const Case& c :
         {Case{1001, "USB", "USB"}, Case{1, "COM1", "COM01"}, Case{9, "COM9", "COM09"},
          Case{10, "COM10", "COM10"}, Case{16, "COM16", "COM16"}}) {
        EXPECT_EQ(base::portName(c.port), c.serviceName) << c.port;
        EXPECT_EQ(base::portListName(c.port), c.listName) << c.port;
        // Whatever a front end prints, a command line reads back.
        EXPECT_EQ(base::portFromName(c.serviceName), c.port) << c.port;
        EXPECT_EQ(base::portFromName(c.listName), c.port) << c.port;
    }
}

TEST(PortNumbers, onlyOneToSixteenAreSerial) {
    for (const int port : {1, 2, 15, 16}) EXPECT_TRUE(base::isSerialPort(port)) << port;
    for (const int port : {0, -1, 17, 1001, 1016}) EXPECT_FALSE(base::isSerialPort(port)) << port;
    for (const int port : {1001, 1016}) EXPECT_TRUE(base::isUsbPort(port)) << port;
    for (const int port : {1000, 1017, 1, 16}) EXPECT_FALSE(base::isUsbPort(port)) << port;
}

TEST(Speeds, fiveInTheDevicesOrderReadOnlyFromPlainDigits) {
    EXPECT_EQ(base::kSpeeds, (std::array<int, 5>{115200, 57600, 38400, 19200, 9600}));
    EXPECT_EQ(base::kPowerUpSpeed, 115200);
    for (const int speed : base::kSpeeds) {
        EXPECT_TRUE(base::isLineSpeed(speed));
        EXPECT_EQ(base::speedFromText(std::to_string(speed)), speed);
    }
    EXPECT_EQ(base::speedFromText("009600"), 9600);
    for (const char* text : {"4800", "0", "", "+9600", "-9600", " 9600", "9600 ", "115200x",
                             "9600.0", "99999999999999999999", "1152000"})
        EXPECT_EQ(base::speedFromText(text), std::nullopt) << '"' << text << '"';
}

}  // namespace
