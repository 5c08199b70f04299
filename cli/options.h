// The command line of idcard-read: which port, which speed, which output.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/ports.h"
#include "base/speeds.h"

namespace cli {

struct ReadOptions {
    int port = base::kUsbPort;       // 1001 for USB, 1 to 16 for COM1 to COM16
    int baud = base::kPowerUpSpeed;  // one of the five line speeds
    bool json = false;
    bool listPorts = false;  // list the ports and devices instead of reading
    bool version = false;    // print the version and the libraries in use instead
    bool diagnose = false;   // print the diagnostics report instead
    bool help = false;
    // Where the photo's bitmap goes (UTF-8); "zp1.bmp" in the working
    // directory when empty.
    std::string photoFile;
    bool noPause = false;  // never wait for a key before exiting
};

struct ParsedOptions {
    ReadOptions options;
    std::string error;  // empty when the command line is valid
};

// Parses the arguments after the program name (base/commandline.h); a
// later option of the same kind replaces an earlier one. Port names as
// base::portFromName takes them.
ParsedOptions parseOptions(std::span<const std::string_view> arguments);

// The help text, ending in a line feed.
std::string usageText();

}  // namespace cli
