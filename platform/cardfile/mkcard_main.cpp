// idcard-mkcard: builds a card file (cardfile.h) into a card image
// (platform/device/cardimage.h) for the virtual reader and the simulator.
// Prints no card holder data: only file names, sizes and error reasons.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/consoletext.h"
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
    "2 wrong usage.\n";

int usageError(const std::string& reason) {
    base::writeText(stderr, "idcard-mkcard: " + reason + "\n" + kUsage);
    return 2;
}

int failWith(const std::string& error) {
    base::writeText(stderr, "idcard-mkcard: " + error + "\n");
    return 1;
}

int run(int argc, char** argv) {
    const char* cardFile = nullptr;
    const char* output = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            base::writeText(stdout, kUsage);
            return 0;
        }
        if (std::strcmp(argv[i], "-o") == 0) {
            if (i + 1 >= argc) return usageError("-o needs a file name");
            if (output) return usageError("-o given twice");
            output = argv[++i];
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            return usageError(std::string("unknown option ") + argv[i]);
        } else if (cardFile) {
            return usageError("more than one card file given");
        } else {
            cardFile = argv[i];
        }
    }
    if (!cardFile) return usageError("no card file given");
    if (!output) return usageError("no output file given (-o)");

    std::string error;
    const auto image = cardfile::buildCardImageFromFile(cardFile, &error);
    if (!image) return failWith(error);
    if (!device::saveCardImage(output, *image, &error)) return failWith(error);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int status = run(argc, argv);
    // Started from Explorer, the console closes with the program: keep its
    // messages readable.
    if (base::ownsConsoleAlone()) base::waitForKey(base::kPressAnyKeyPrompt);
    return status;
}
