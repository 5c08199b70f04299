// idcard-mkcard: builds a card file (cardfile.h) into a card image
// (platform/device/cardimage.h) for the virtual reader and the simulator.
// Prints no card holder data: only file names, sizes and error reasons.
// File names are taken and shown as UTF-8 (UTF-16 on Windows' side).
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/arguments.h"
#include "base/consoletext.h"
#include "base/dllsearch.h"
#include "base/pathtext.h"
#include "cardbuild.h"

namespace {

constexpr const char* kUsage =
    "usage: idcard-mkcard CARDFILE -o OUT.idcard\n"
    "\n"
    "Builds the card described by CARDFILE (UTF-8 'key = value' lines: layout,\n"
    "the layout's fields, portrait, optional fingerprint) into a card image:\n"
    "the 256-byte text record, the portrait as a JPEG 2000 codestream of at\n"
    "most 1,024 bytes, and the fingerprint record when one is given.\n"
    "\n"
    "  -o FILE     the card image to write (replaced if it exists)\n"
    "  --help      show this text\n"
    "\n"
    "Exit status: 0 written, 1 the card could not be built or written,\n"
    "64 wrong usage.\n";

int usageError(const std::string& reason) {
    base::writeText(stderr, "idcard-mkcard: " + reason + "\n" + kUsage);
    return 64;
}

int failWith(const std::string& error) {
    base::writeText(stderr, "idcard-mkcard: " + error + "\n");
    return 1;
}

int run(const std::vector<std::string>& arguments) {
    std::optional<std::string> cardFile;
    std::optional<std::string> output;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            base::writeText(stdout, kUsage);
            return 0;
        }
        if (argument == "-o") {
            if (i + 1 >= arguments.size()) return usageError("-o needs a file name");
            if (output) return usageError("-o given twice");
            output = arguments[++i];
        } else if (argument.size() > 1 && argument[0] == '-') {
            return usageError("unknown option " + argument);
        } else if (cardFile) {
            return usageError("more than one card file given");
        } else {
            cardFile = argument;
        }
    }
    if (!cardFile) return usageError("no card file given");
    if (!output) return usageError("no output file given (-o)");

    std::string error;
    const auto image = cardfile::buildCardImageFromFile(base::pathFromUtf8(*cardFile), &error);
    if (!image) return failWith(error);
    if (!device::saveCardImage(base::pathFromUtf8(*output), *image, &error)) return failWith(error);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    base::excludeWorkingDirectoryFromDllSearch();
    const int status = run(base::utf8Arguments(argc, argv));
    // Started from Explorer, the console closes with the program: keep its
    // messages readable.
    if (base::shouldWaitForKey(base::consoleFacts(), false))
        base::waitForKey(base::kPressAnyKeyPrompt);
    return status;
}
