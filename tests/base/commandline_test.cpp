// The command lines' common grammar: value options in both spellings,
// flags, help in both spellings, and the faults that stop a scan.
#include "base/commandline.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

constexpr std::array<base::OptionSpec, 3> kSpecs{{
    {"--port", true, "usb or COM1 to COM16"},
    {"--listen", true},
    {"--json"},
}};

struct ScanCase {
    std::vector<std::string_view> arguments;
    std::string scanned;  // "name=value" per option, space-separated
    bool help;
    std::string error;
};

void PrintTo(const ScanCase& c, std::ostream* out) {
    for (const auto argument : c.arguments) *out << '[' << argument << ']';
}

std::string describe(const base::ScannedCommandLine& scanned) {
    std::string text;
    for (const auto& option : scanned.options) {
        if (!text.empty()) text += ' ';
        text += std::string(option.name) + "=" + std::string(option.value);
    }
    return text;
}

class ScanTable : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanTable, givesTheOptionsInOrderOrTheFirstFault) {
    const ScanCase& c = GetParam();
    const base::ScannedCommandLine scanned = base::scanCommandLine(c.arguments, kSpecs);
    EXPECT_EQ(describe(scanned), c.scanned);
    EXPECT_EQ(scanned.help, c.help);
    EXPECT_EQ(scanned.error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, ScanTable,
    testing::Values(ScanCase{{}, "", false, ""},
                    ScanCase{{"--port", "COM3", "--json"}, "--port=COM3 --json=", false, ""},
                    ScanCase{{"--port=COM3", "--port", "usb"}, "--port=COM3 --port=usb", false, ""},
                    ScanCase{{"--port=", "--listen=a=b"}, "--port= --listen=a=b", false, ""},
                    ScanCase{{"--port", "--json"}, "--port=--json", false, ""},
                    ScanCase{{"--port", "-h"}, "--port=-h", false, ""},
                    ScanCase{{"-h"}, "", true, ""},
                    ScanCase{{"--json", "--help"}, "--json=", true, ""},
                    ScanCase{{"--help=yes"}, "", false, "unknown argument \"--help=yes\""},
                    ScanCase{{"--json=yes"}, "", false, "unknown argument \"--json=yes\""},
                    ScanCase{{"--json", "usb"}, "", false, "unknown argument \"usb\""},
                    ScanCase{{"-p", "usb"}, "", false, "unknown argument \"-p\""},
                    ScanCase{{"-port=COM3"}, "", false, "unknown argument \"-port=COM3\""},
                    ScanCase{{"--Port", "usb"}, "", false, "unknown argument \"--Port\""},
                    ScanCase{{"--port"}, "", false, "--port needs a value: usb or COM1 to COM16"},
                    ScanCase{{"--json", "--listen"}, "", false, "--listen needs a value"}));

}  // namespace
