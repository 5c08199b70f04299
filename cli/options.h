// The command line of idcard-read: which port, which speed, which output.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace cli {

inline constexpr int kUsbPortNumber = 1001;

struct ReadOptions {
    int port = kUsbPortNumber;  // 1001 for USB, 1 to 16 for COM1 to COM16
    int baud = 115200;          // one of the window's five speeds
    bool json = false;
    bool help = false;
};

struct ParsedOptions {
    ReadOptions options;
    std::string error;  // empty when the command line is valid
};

// Parses the arguments after the program name. Accepts "--opt value" and
// "--opt=value"; a later option of the same kind replaces an earlier one.
// Port names are case-insensitive: "usb", "COM1" to "COM16", "COM01" to "COM09".
ParsedOptions parseOptions(std::span<const std::string_view> arguments);

// 1001 for "usb", 1 to 16 for a COM port name; 0 for anything else.
int portNumberFromName(std::string_view name);

// The help text, ending in a line feed.
std::string usageText();

}  // namespace cli
