// idcard-read: runs the window's read command once with a console view and
// prints the card's report (or its fields as JSON). Exit status: 0 read,
// 1 a step failed, 2 a platform error, 64 bad options.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include "base/arguments.h"
#include "base/platformerror.h"
#include "card/cardtext.h"
#include "card/utf.h"
#include "cardjson/cardjson.h"
#include "cli/consoleview.h"
#include "cli/options.h"
#include "platform/sdtapi/portsettings.h"
#include "reader/readcommand.h"

namespace {

constexpr int kExitRead = 0;
constexpr int kExitStepFailed = 1;
constexpr int kExitPlatformError = 2;
constexpr int kExitUsage = 64;

void writeTo(std::FILE* stream, const std::string& bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

int failWith(int status, const std::string& text) {
    writeTo(stderr, text + "\n");
    return status;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
    // The report carries its own CR LF; text mode would double the CR. Both
    // streams carry the same bytes as on Linux.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    const std::vector<std::string> utf8Arguments = base::utf8Arguments(argc, argv);
    const std::vector<std::string_view> arguments(utf8Arguments.begin(), utf8Arguments.end());
    const cli::ParsedOptions parsed = cli::parseOptions(arguments);
    if (!parsed.error.empty()) {
        writeTo(stderr, "idcard-read: " + parsed.error + "\n\n" + cli::usageText());
        return kExitUsage;
    }
    if (parsed.options.help) {
        writeTo(stdout, cli::usageText());
        return kExitRead;
    }

    // Told, not acted on: the library skips what it cannot read.
    for (const std::string& problem : sdtapi::settingsFileProblems())
        writeTo(stderr, "idcard-read: " + problem + "\n");

    cli::ConsoleView view(parsed.options.port, parsed.options.baud);
    reader::ReadCommandOutcome outcome;
    try {
        outcome = reader::ReadCommand(view);
    } catch (const std::exception& error) {  // base::PlatformError and the like
        return failWith(kExitPlatformError, error.what());
    }

    if (outcome.message) return failWith(kExitStepFailed, card::toUtf8(*outcome.message));
    if (!view.memo())
        return failWith(kExitPlatformError, "idcard-read: the read ended without a result");

    if (parsed.options.json)
        writeTo(stdout, cardjson::cardJson(card::DecodeCardText(outcome.steps.text)) + "\n");
    else
        writeTo(stdout, card::toUtf8(*view.memo()));
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return failWith(kExitPlatformError, "idcard-read: cannot write to standard output");
    return kExitRead;
}
