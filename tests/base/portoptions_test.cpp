// The --port and --baud options every command line shares: their texts come
// from the port and speed tables, and a bad value is named with the choices.
#include "base/portoptions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(PortOptions, choicesAreTheTablesOwn) {
    EXPECT_EQ(base::portChoicesText(), "usb or COM1 to COM16");
    EXPECT_EQ(base::speedChoicesText(), "115200, 57600, 38400, 19200 or 9600");
}

struct ValueCase {
    bool port;  // --port, else a speed option
    std::string value;
    std::optional<int> parsed;
    std::string error;
};

void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << (c.port ? "port " : "speed ") << testing::PrintToString(c.value);
}

class OptionValues : public testing::TestWithParam<ValueCase> {};

TEST_P(OptionValues, giveTheValueOrNameTheChoices) {
    const ValueCase& c = GetParam();
    std::string error = "untouched";
    const auto parsed =
        c.port ? base::portOption(c.value, &error) : base::speedOption(c.value, &error);
    EXPECT_EQ(parsed, c.parsed);
    EXPECT_EQ(error, c.parsed ? "untouched" : c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Values, OptionValues,
    testing::Values(
        ValueCase{true, "usb", 1001, ""}, ValueCase{true, "COM07", 7, ""},
        ValueCase{true, "COM17", std::nullopt, "unknown port \"COM17\": use usb or COM1 to COM16"},
        ValueCase{true, "", std::nullopt, "unknown port \"\": use usb or COM1 to COM16"},
        ValueCase{false, "9600", 9600, ""},
        ValueCase{false, "4800", std::nullopt,
                  "unsupported speed \"4800\": use 115200, 57600, 38400, 19200 or 9600"}));

TEST(PortOptions, helpEntriesPutTheChoicesUnderTheirColumn) {
    EXPECT_EQ(base::portOptionHelp(13),
              "  --port P   the reader's port (default usb):\n"
              "             usb or COM1 to COM16 (COM01 too)\n");
    EXPECT_EQ(base::speedOptionHelp("--speed N", "the device's line speed at start", 15),
              "  --speed N    the device's line speed at start (default 115200):\n"
              "               115200, 57600, 38400, 19200 or 9600\n");
    // An option as wide as the column still gets its space.
    EXPECT_EQ(base::speedOptionHelp("--baud N", "speed", 8),
              "  --baud N speed (default 115200):\n"
              "        115200, 57600, 38400, 19200 or 9600\n");
}

}  // namespace
