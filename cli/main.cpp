// idcard-read: runs the window's read command once with a console view and
// prints the card's report (or its fields as JSON). Exit status: 0 read,
// 1 a step failed, 2 a platform error (a reader library or photo decoder
// that cannot be used among them), 3 the text read but the photo not
// decoded, 4 the card read but its bitmap file not written or read back,
// 64 bad options.
#include <boost/json/serialize.hpp>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/arguments.h"
#include "base/consoletext.h"
#include "base/dllsearch.h"
#include "base/pathtext.h"
#include "base/platformerror.h"
#include "base/utf.h"
#include "cardjson/asciijson.h"
#include "cardjson/readoutcome.h"
#include "cli/consoleview.h"
#include "cli/options.h"
#include "cli/portlist.h"
#include "cli/terminaltext.h"
#include "diagnose/diagnosticsbuilder.h"
#include "photo/photobuild.h"
#include "reader/loadedlibraries.h"
#include "reader/portproblem.h"
#include "reader/readcommand.h"
#include "reader/settingsproblems.h"

namespace {

constexpr int kExitRead = 0;
constexpr int kExitStepFailed = 1;
constexpr int kExitPlatformError = 2;
constexpr int kExitTextWithoutPhoto = 3;
constexpr int kExitPhotoFileFailed = 4;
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
    const std::string json =
        boost::json::serialize(cardjson::cardObject(steps, cardjson::DecodedPhoto::Omitted));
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

int run(const cli::ParsedOptions& parsed) {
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
    if (parsed.options.diagnose) {
        diagnose::ProgramFacts facts;
        facts.program = "idcard-read " IDCARD_VERSION;
        facts.readerPort = parsed.options.port;
        facts.baud = parsed.options.baud;
        const diagnose::DiagnosticsReport report = diagnose::buildDiagnostics(libraries, facts);
        std::string text = diagnose::reportText(report);
        if (parsed.options.json) {
            text = boost::json::serialize(diagnose::reportJson(report)) + "\n";
#ifdef _WIN32
            // As the card's JSON: right whatever code page the shell decodes with.
            text = cardjson::escapeNonAscii(text);
#endif
        }
        return base::writeText(stdout, text) ? kExitRead : kExitPlatformError;
    }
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
    for (const std::string& problem : reader::settingsProblems(libraries.functions))
        writeTo(stderr, "idcard-read: " + problem + "\n");

    cli::ConsoleView view(parsed.options.port, parsed.options.baud);
    const std::filesystem::path photoFile = parsed.options.photoFile.empty()
                                                ? std::filesystem::path(photo::kPhotoFileName)
                                                : base::pathFromUtf8(parsed.options.photoFile);
    reader::CardReadOutcome steps;
    try {
        steps = reader::runRead(libraries.functions, reader::beginRead(view));
    } catch (const std::exception& error) {  // base::PlatformError and the like
        return failWith(kExitPlatformError, error.what());
    }
    // The card as printed: the report the window shows, with nothing of the
    // card's that a terminal acts on, or the JSON (escaped already).
    const auto printedCard = [&parsed, &steps] {
        return parsed.options.json ? printedJson(steps) + "\n"
                                   : base::toUtf8(cli::terminalReport(steps.text));
    };
    const auto printCard = [&printedCard](int status) {
        if (!base::writeText(stdout, printedCard()))
            return failWith(kExitPlatformError, "idcard-read: cannot write to standard output");
        return status;
    };

    const auto& failure = steps.failure;
    if (failure && failure->step == reader::ReadStep::DecodePhoto && steps.textRead) {
        // The text without the photo: the report or the JSON on standard
        // output, the photo step's message on standard error.
        writeTo(stderr, base::toUtf8(failure->message) + "\n");
        return printCard(kExitTextWithoutPhoto);
    }
    if (failure) {
        std::string text = base::toUtf8(failure->message);
        if (failure->portProblem)
            text += "\nidcard-read: " + reader::portProblemText(*failure->portProblem);
        return failWith(kExitStepFailed, text);
    }

    // The card is read: what happens to its bitmap file does not take it
    // from the caller.
    std::optional<std::string> photoProblem;
    try {
        const reader::ReadCommandOutcome outcome = reader::finishRead(view, steps, photoFile);
        if (outcome.message) photoProblem = base::toUtf8(*outcome.message);
    } catch (const std::exception& error) {  // cannot create or read back the file
        photoProblem = error.what();
    }
    if (photoProblem) {
        writeTo(stderr, *photoProblem + "\n");
        return printCard(kExitPhotoFileFailed);
    }
    return printCard(kExitRead);
}

}  // namespace

int main(int argc, char** argv) {
    base::excludeWorkingDirectoryFromDllSearch();
    // The report carries its own CR LF; the streams carry the same bytes as
    // on Linux.
    base::prepareStandardStreams();
    const std::vector<std::string> arguments = base::utf8Arguments(argc, argv);
    const cli::ParsedOptions parsed =
        cli::parseOptions(std::vector<std::string_view>(arguments.begin(), arguments.end()));
    const int status = run(parsed);
    // Started from Explorer, the console closes with the program: keep what
    // it printed readable.
    if (base::shouldWaitForKey(base::consoleFacts(), parsed.options.noPause))
        base::waitForKey(base::kPressAnyKeyPrompt);
    return status;
}
