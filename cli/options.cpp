#include "cli/options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>

namespace cli {
namespace {

constexpr std::array kBaudRates{115200, 57600, 38400, 19200, 9600};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A decimal number made of digits only: no sign, no spaces, no suffix.
std::optional<int> parseDigits(std::string_view text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

int baudFromText(std::string_view text) {
    const auto value = parseDigits(text);
    if (!value || std::find(kBaudRates.begin(), kBaudRates.end(), *value) == kBaudRates.end())
        return 0;
    return *value;
}

}  // namespace

int portNumberFromName(std::string_view name) {
    if (equalsIgnoringCase(name, "usb")) return kUsbPortNumber;
    if (name.size() < 4 || name.size() > 5 || !equalsIgnoringCase(name.substr(0, 3), "com"))
        return 0;
    const auto number = parseDigits(name.substr(3));
    return number && *number >= 1 && *number <= 16 ? *number : 0;
}

ParsedOptions parseOptions(std::span<const std::string_view> arguments) {
    ParsedOptions parsed;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        std::string_view name = argument;
        std::optional<std::string_view> value;
        if (const auto equals = argument.find('='); argument.starts_with("--") && equals != argument.npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        const auto takeValue = [&]() -> std::optional<std::string_view> {
            if (value) return value;
            if (i + 1 < arguments.size()) return arguments[++i];
            return std::nullopt;
        };

        if (name == "--help" && !value) {
            parsed.options.help = true;
        } else if (name == "--json" && !value) {
            parsed.options.json = true;
        } else if (name == "--port") {
            const auto text = takeValue();
            if (!text) return {{}, "--port needs a value: usb or COM1 to COM16"};
            parsed.options.port = portNumberFromName(*text);
            if (parsed.options.port == 0)
                return {{}, "unknown port \"" + std::string(*text) + "\": use usb or COM1 to COM16"};
        } else if (name == "--baud") {
            const auto text = takeValue();
            if (!text) return {{}, "--baud needs a value: 115200, 57600, 38400, 19200 or 9600"};
            parsed.options.baud = baudFromText(*text);
            if (parsed.options.baud == 0)
                return {{},
                        "unsupported speed \"" + std::string(*text) +
                            "\": use 115200, 57600, 38400, 19200 or 9600"};
        } else {
            return {{}, "unknown argument \"" + std::string(argument) + "\""};
        }
    }
    return parsed;
}

std::string usageText() {
    return "Usage: idcard-read [--port usb|COM1..COM16] [--baud N] [--json]\n"
           "\n"
           "Reads one identity card through the card reader library, writes its photo\n"
           "to \"zp1.bmp\" in the working directory and prints the card's report on\n"
           "standard output exactly as the window shows it (UTF-8, CR LF line ends).\n"
           "\n"
           "  --port P   the reader's port: usb (default) or COM1 to COM16 (COM01 too)\n"
           "  --baud N   speed for a serial port: 115200 (default), 57600, 38400,\n"
           "             19200 or 9600\n"
           "  --json     print one JSON object instead: the card layout's name under\n"
           "             \"layout\" and every field of that layout under its English key\n"
           "  --help     print this text\n"
           "\n"
           "Which device a port number reaches is a setting of the reader library.\n"
           "\n"
           "Exit status: 0 the card was read; 1 a step failed (its message on standard\n"
           "error); 2 a system error, such as \"zp1.bmp\" that cannot be written or read\n"
           "back; 64 bad options.\n";
}

}  // namespace cli
