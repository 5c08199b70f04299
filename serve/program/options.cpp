#include "serve/program/options.h"

#include <array>
#include <charconv>

#include "base/commandline.h"
#include "base/portoptions.h"
#include "serve/access/hostpolicy.h"

namespace serve {
namespace {

const std::array<base::OptionSpec, 7> kOptions{{
    {"--listen", true},
    {"--port", true, base::portChoicesText()},
    {"--baud", true, base::speedChoicesText()},
    {"--allow-origin", true},
    {"--config", true},
    {"--timeout", true},
    {"--browser-policy", false},
}};

std::optional<int> parseNumber(std::string_view text, int low, int high) {
    if (text.empty() || text.size() > 6) return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

}  // namespace

ParsedServeOptions parseServeOptions(std::span<const std::string_view> arguments) {
    const base::ScannedCommandLine scanned = base::scanCommandLine(arguments, kOptions);
    if (!scanned.error.empty()) return {{}, scanned.error};
    ParsedServeOptions parsed;
    parsed.options.help = scanned.help;
    for (const auto& [name, value] : scanned.options) {
        const std::string text(value);
        if (name == "--listen") {
            const auto port = parseNumber(value, 0, 65535);
            if (!port) return {{}, "--listen needs a port number 0..65535, not \"" + text + "\""};
            parsed.options.listenPort = *port;
        } else if (name == "--port") {
            std::string error;
            const auto port = base::portOption(value, &error);
            if (!port) return {{}, error};
            parsed.options.readerPort = *port;
        } else if (name == "--baud") {
            std::string error;
            const auto baud = base::speedOption(value, &error);
            if (!baud) return {{}, error};
            parsed.options.baud = *baud;
        } else if (name == "--allow-origin") {
            const auto origin = normalizeOrigin(value);
            if (!origin) return {{}, "not an http or https origin: \"" + text + "\""};
            parsed.options.allowOrigins.push_back(*origin);
        } else if (name == "--browser-policy") {
            parsed.options.browserPolicy = true;
        } else if (name == "--config") {
            if (value.empty()) return {{}, "--config needs a file name"};
            parsed.options.configFile = text;
        } else {
            const auto seconds = parseNumber(value, 1, 3600);
            if (!seconds) return {{}, "--timeout needs a number of seconds 1..3600"};
            parsed.options.timeoutSeconds = *seconds;
        }
    }
    return parsed;
}

std::string serveUsageText() {
    return "Usage: idcard-serve [--listen PORT] [--port P] [--baud N]\n"
           "                    [--allow-origin ORIGIN]... [--config FILE] [--timeout S]\n"
           "       idcard-serve --browser-policy [--allow-origin ORIGIN]... [--config FILE]\n"
           "\n"
           "Serves the card reader to web pages on this machine, on 127.0.0.1 and ::1\n"
           "only: POST /v1/card reads the card, GET /v1/status tells the reader's state,\n"
           "WebSocket /v1/events pushes cards placed and removed; GET / is a test page.\n"
           "\n"
           "  --listen PORT        TCP port (default 17890; 0 picks a free one). The\n"
           "                       address in use is printed on the first output line.\n" +
           base::portOptionHelp(23) +
           base::speedOptionHelp("--baud N", "the line speed of a serial port", 23) +
           "  --allow-origin O     a web origin (scheme://host[:port]) whose pages may\n"
           "                       use the reader; repeat for more. Added to the\n"
           "                       configuration file's list.\n"
           "  --config FILE        the configuration file to read instead of the\n"
           "                       default places\n"
           "  --timeout S          seconds a client may take to send a request, and to\n"
           "                       stay idle between requests (default 10)\n"
           "  --browser-policy     print the managed policy for Chrome, Edge and Chromium\n"
           "                       that lets the allowed origins' pages reach this\n"
           "                       service without asking (a JSON file for\n"
           "                       /etc/chromium/policies/managed/ and\n"
           "                       /etc/opt/chrome/policies/managed/), and exit\n"
           "  -h, --help           this text\n"
           "\n"
           "Configuration file (first found): $XDG_CONFIG_HOME/idcard-reader/serve.conf\n"
           "(~/.config when unset), then /etc/idcard-reader/serve.conf; on Windows\n"
           "serve.conf next to the program. One setting a line, '#' starts a comment:\n"
           "  allow-origin = https://desk.example.org\n";
}

}  // namespace serve
