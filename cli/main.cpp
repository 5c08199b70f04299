// idcard-read: runs the window's read command once with a console view and
// prints the card's report (or its fields as JSON). Exit status: 0 read,
// 1 a step failed, 2 a platform error (a reader library or photo decoder
// that cannot be used among them), 3 the text read but the photo not
// decoded, 64 bad options.
#include <boost/json/serialize.hpp>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "base/arguments.h"
#include "base/consoletext.h"
#include "base/dllsearch.h"
#include "base/platformerror.h"
#include "card/cardtext.h"
#include "card/utf.h"
#include "cardjson/asciijson.h"
#include "cardjson/cardjson.h"
#include "cardjson/photorecord.h"
#include "cli/consoleview.h"
#include "cli/options.h"
#include "cli/portlist.h"
#include "platform/sdtapi/portsettings.h"
#include "reader/loadedlibraries.h"
#include "reader/portproblem.h"
#include "reader/readcommand.h"

namespace {

constexpr int kExitRead = 0;
constexpr int kExitStepFailed = 1;
constexpr int kExitPlatformError = 2;
constexpr int kExitTextWithoutPhoto = 3;
constexpr int kExitUsage = 64;

void writeTo(std::FILE* stream, const std::string& text) {
    base::writeText(stream, text);
}

int failWith(int status, const std::string& text) {
    writeTo(stderr, text + "\n");
    return status;
}

// The card's JSON as printed: on Windows in ASCII, so that a shell that
// decodes the output with the system's code page (PowerShell on a Chinese
// Windows) still gets every value right. A photo the decoder failed on is
// marked so, its record kept in base64.
std::string printedJson(const reader::CardReadOutcome& steps) {
    boost::json::object card = cardjson::cardObject(card::DecodeCardText(steps.text));
    if (steps.failure)
        cardjson::addUndecodedPhoto(card,
                                    {{"step", reader::readStepName(steps.failure->step)},
                                     {"code", steps.failure->code},
                                     {"message", cardjson::jsonText(steps.failure->message)}},
                                    steps.photoRecord);
    const std::string json = boost::json::serialize(card);
#ifdef _WIN32
    return cardjson::escapeNonAscii(json);
#else
    return json;
#endif
}

// Which reader library and photo decoder this run uses, one line each.
std::string librariesText(const reader::LoadedLibraries& libraries) {
    return "reader library: " + reader::libraryInUseText(libraries.reader) +
           "\nphoto decoder: " + reader::libraryInUseText(libraries.decoder) + "\n";
}

int run(const std::vector<std::string_view>& arguments) {
    const cli::ParsedOptions parsed = cli::parseOptions(arguments);
    if (!parsed.error.empty()) {
        writeTo(stderr, "idcard-read: " + parsed.error + "\n\n" + cli::usageText());
        return kExitUsage;
    }
    if (parsed.options.help) {
        writeTo(stdout, cli::usageText());
        return kExitRead;
    }
    const reader::LoadedLibraries& libraries = reader::loadedLibraries();
    if (parsed.options.version)
        return base::writeText(stdout,
                               "idcard-read " IDCARD_VERSION "\n" + librariesText(libraries))
                   ? kExitRead
                   : kExitPlatformError;
    if (!libraries.functions.problem.empty())
        return failWith(kExitPlatformError, "idcard-read: " + libraries.functions.problem);
    if (parsed.options.listPorts) {
        const auto listing = cli::listPorts(libraries.functions);
        if (!listing)
            return failWith(kExitPlatformError,
                            librariesText(libraries) +
                                "idcard-read: the reader library in use cannot list its ports "
                                "(it has no SDTAPI_PortDevice)");
        return base::writeText(stdout,
                               librariesText(libraries) + "\n" + cli::portListText(*listing))
                   ? kExitRead
                   : kExitPlatformError;
    }

    // Told, not acted on: the library skips what it cannot read.
    for (const std::string& problem : sdtapi::settingsFileProblems())
        writeTo(stderr, "idcard-read: " + problem + "\n");

    cli::ConsoleView view(parsed.options.port, parsed.options.baud);
    reader::ReadCommandOutcome outcome;
    try {
        outcome = reader::ReadCommand(view, libraries.functions);
    } catch (const std::exception& error) {  // base::PlatformError and the like
        return failWith(kExitPlatformError, error.what());
    }

    const auto& failure = outcome.steps.failure;
    if (failure && failure->step == reader::ReadStep::DecodePhoto && outcome.steps.textRead) {
        // The text without the photo: the report or the JSON on standard
        // output, the photo step's message on standard error.
        writeTo(stderr, card::toUtf8(failure->message) + "\n");
        const std::string printed = parsed.options.json
                                        ? printedJson(outcome.steps) + "\n"
                                        : card::toUtf8(card::BuildCardReport(outcome.steps.text));
        if (!base::writeText(stdout, printed))
            return failWith(kExitPlatformError, "idcard-read: cannot write to standard output");
        return kExitTextWithoutPhoto;
    }
    if (outcome.message) {
        std::string text = card::toUtf8(*outcome.message);
        if (failure && failure->portProblem)
            text += "\nidcard-read: " + reader::portProblemText(*failure->portProblem);
        return failWith(kExitStepFailed, text);
    }
    if (!view.memo())
        return failWith(kExitPlatformError, "idcard-read: the read ended without a result");

    const std::string printed =
        parsed.options.json ? printedJson(outcome.steps) + "\n" : card::toUtf8(*view.memo());
    if (!base::writeText(stdout, printed))
        return failWith(kExitPlatformError, "idcard-read: cannot write to standard output");
    return kExitRead;
}

}  // namespace

int main(int argc, char** argv) {
    base::excludeWorkingDirectoryFromDllSearch();
    // The report carries its own CR LF; the streams carry the same bytes as
    // on Linux.
    base::prepareStandardStreams();
    const std::vector<std::string> arguments = base::utf8Arguments(argc, argv);
    const int status = run(std::vector<std::string_view>(arguments.begin(), arguments.end()));
    // Started from Explorer, the console closes with the program: keep what
    // it printed readable.
    if (base::ownsConsoleAlone()) base::waitForKey(base::kPressAnyKeyPrompt);
    return status;
}
