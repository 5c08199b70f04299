// The command line of idcard-serve.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/ports.h"
#include "base/speeds.h"

namespace serve {

inline constexpr int kDefaultListenPort = 17890;

struct ServeOptions {
    int listenPort = kDefaultListenPort;    // 0: any free port (printed at start)
    int readerPort = base::kUsbPort;        // 1001 for USB, 1 to 16 for COM1 to COM16
    int baud = base::kPowerUpSpeed;         // one of the five line speeds
    std::vector<std::string> allowOrigins;  // normalised, from --allow-origin
    std::optional<std::string> configFile;  // --config; else the platform's places
    int timeoutSeconds = 10;                // a request's read timeout, and the idle timeout
    bool help = false;
    // --browser-policy: print the managed browser policy for the allowed
    // origins (serve/browserpolicy.h) instead of serving.
    bool browserPolicy = false;
};

struct ParsedServeOptions {
    ServeOptions options;
    std::string error;  // empty when the command line is valid
};

// Parses the arguments after the program name (base/commandline.h);
// --allow-origin may repeat, other options replace earlier ones.
ParsedServeOptions parseServeOptions(std::span<const std::string_view> arguments);

// The help text, ending in a line feed.
std::string serveUsageText();

}  // namespace serve
