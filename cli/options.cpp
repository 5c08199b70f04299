#include "cli/options.h"

#include <array>

#include "base/commandline.h"
#include "base/portoptions.h"

namespace cli {
namespace {

const std::array<base::OptionSpec, 8> kOptions{{
    {"--port", true, base::portChoicesText()},
    {"--baud", true, base::speedChoicesText()},
    {"--json"},
    {"--list-ports"},
    {"--version"},
    {"--diagnose"},
    {"--photo", true, "the bitmap file to write"},
    {"--no-pause"},
}};

}  // namespace

ParsedOptions parseOptions(std::span<const std::string_view> arguments) {
    const base::ScannedCommandLine scanned = base::scanCommandLine(arguments, kOptions);
    if (!scanned.error.empty()) return {{}, scanned.error};
    ParsedOptions parsed;
    parsed.options.help = scanned.help;
    for (const auto& [name, value] : scanned.options) {
        if (name == "--port") {
            std::string error;
            const auto port = base::portOption(value, &error);
            if (!port) return {{}, error};
            parsed.options.port = *port;
        } else if (name == "--baud") {
            std::string error;
            const auto baud = base::speedOption(value, &error);
            if (!baud) return {{}, error};
            parsed.options.baud = *baud;
        } else if (name == "--json") {
            parsed.options.json = true;
        } else if (name == "--version") {
            parsed.options.version = true;
        } else if (name == "--diagnose") {
            parsed.options.diagnose = true;
        } else if (name == "--photo") {
            if (value.empty()) return {{}, "--photo needs a file name"};
            parsed.options.photoFile = value;
        } else if (name == "--no-pause") {
            parsed.options.noPause = true;
        } else {
            parsed.options.listPorts = true;
        }
    }
    return parsed;
}

std::string usageText() {
    return "Usage: idcard-read [--port P] [--baud N] [--json] [--photo FILE]\n"
           "       idcard-read --list-ports\n"
           "       idcard-read --version\n"
           "       idcard-read --diagnose [--port P] [--baud N] [--json]\n"
           "\n"
           "Reads one identity card through the card reader library, writes its photo\n"
           "to \"zp1.bmp\" in the working directory and prints the card's report on\n"
           "standard output exactly as the window shows it (UTF-8, CR LF line ends).\n"
           "\n" +
           base::portOptionHelp(13) +
           base::speedOptionHelp("--baud N", "the line speed of a serial port", 13) +
           "  --json     print one JSON object instead: the card layout's name under\n"
           "             \"layout\", every field of that layout under its English key,\n"
           "             the names of its codes (sex, ethnic group, nationality) and\n"
           "             \"checks\" of its numbers and dates\n"
           "  --photo FILE\n"
           "             write the photo's bitmap to FILE instead of \"zp1.bmp\"\n"
           "  --no-pause never wait for a key before exiting (it waits only when it\n"
           "             has a visible console window of its own and nothing is\n"
           "             redirected, as when started from Explorer)\n"
           "  --list-ports\n"
           "             list the ports, the device each one reaches and whether it\n"
           "             opens now, the serial devices no port reaches and the USB\n"
           "             readers plugged in\n"
           "  --version  print the version and the reader library and photo decoder\n"
           "             in use (the maker's, from the reader library folder, or ours)\n"
           "  --diagnose print a report for whoever looks after this computer: the\n"
           "             libraries in use, the settings, the ports and readers seen and\n"
           "             whether a reader answers on the port (it reads no card); with\n"
           "             --json as one JSON object\n"
           "  -h, --help print this text\n"
           "\n"
           "Which device a port number reaches is a setting of the reader library.\n"
           "A maker's sdtapi and DLL_File are used from the reader library folder when\n"
           "there, each on its own: IDCARD_READER_LIBDIR, by default\n"
#ifdef _WIN32
           "%ProgramData%\\idcard-reader\\reader (the machine policy ReaderLibraryFolder\n"
           "comes first).\n"
#else
           "/usr/local/lib/idcard-reader/reader.\n"
#endif
           "\n"
           "Exit status: 0 the card was read; 1 a step failed (its message on standard\n"
           "error); 2 a system error, such as a reader library or photo decoder that\n"
           "cannot be used; 3 the text was read but the photo decoder failed (the\n"
           "report, or the JSON with \"photo\": null, \"photo_error\" and the photo\n"
           "record in base64 under \"photo_raw\", on standard output; no bitmap);\n"
           "4 the card was read but its bitmap could not be written or read back (the\n"
           "report or the JSON on standard output, the reason on standard error);\n"
           "64 bad options.\n";
}

}  // namespace cli
