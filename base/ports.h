// The reader library's port numbers (abi/sdtapi.h) and how people spell them: 1 to 16 are
// the serial ports COM1 to COM16, 1001 to 1016 the USB ports (1001 the one
// the program uses). The window lists "USB", then COM01 to COM16; the
// command lines accept "usb", COM1 to COM16 and COM01 to COM09, in any case;
// the service reports "USB" or "COM1" to "COM16".
#pragma once

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

namespace base {

inline constexpr int kUsbPort = 1001;
inline constexpr int kFirstSerialPort = 1;
inline constexpr int kLastSerialPort = 16;
inline constexpr int kLastUsbPort = 1016;

// True for the serial ports 1 to 16, whose line speed is set before a read.
constexpr bool isSerialPort(int port) {
    return port >= kFirstSerialPort && port <= kLastSerialPort;
}

constexpr bool isUsbPort(int port) {
    return port >= kUsbPort && port <= kLastUsbPort;
}

// "COM3" for a serial port, "USB" for any other.
inline std::string portName(int port) {
    return isSerialPort(port) ? "COM" + std::to_string(port) : std::string("USB");
}

// "COM03" for a serial port, "USB" for any other: the window's spelling.
inline std::string portListName(int port) {
    if (!isSerialPort(port)) return "USB";
    return std::string("COM") + char('0' + port / 10) + char('0' + port % 10);
}

// The port named "usb", "COM1" to "COM16" or "COM01" to "COM09" (any case);
// nullopt for anything else.
inline std::optional<int> portFromName(std::string_view name) {
    const auto sameLetters = [](std::string_view text, std::string_view lower) {
        return text.size() == lower.size() &&
               std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == b;
               });
    };
    if (sameLetters(name, "usb")) return kUsbPort;
    if (name.size() < 4 || name.size() > 5 || !sameLetters(name.substr(0, 3), "com"))
        return std::nullopt;
    const std::string_view digits = name.substr(3);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int number = 0;
    for (const char digit : digits) number = number * 10 + (digit - '0');
    if (!isSerialPort(number)) return std::nullopt;
    return number;
}

}  // namespace base
