// The command line of idcard-serve.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace serve {

inline constexpr int kDefaultListenPort = 17890;

struct ServeOptions {
    int listenPort = kDefaultListenPort;    // 0: any free port (printed at start)
    int readerPort = 1001;                  // 1001 for USB, 1 to 16 for COM1 to COM16
    int baud = 115200;                      // one of the five line speeds
    std::vector<std::string> allowOrigins;  // normalised, from --allow-origin
    std::optional<std::string> configFile;  // --config; else the platform's places
    int timeoutSeconds = 10;                // a request's read timeout, and the idle timeout
    bool help = false;
};

struct ParsedServeOptions {
    ServeOptions options;
    std::string error;  // empty when the command line is valid
};

// Parses the arguments after the program name ("--opt value" or
// "--opt=value"; --allow-origin may repeat, other options replace earlier ones).
ParsedServeOptions parseServeOptions(std::span<const std::string_view> arguments);

// "USB" or "COM1" .. "COM16".
std::string portName(int port);

// The help text, ending in a line feed.
std::string serveUsageText();

}  // namespace serve
