#include "base/consoletext.h"

namespace base {

void prepareStandardStreams() {}

bool writeText(std::FILE* stream, std::string_view utf8) {
    const bool written = std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
    return std::fflush(stream) == 0 && written;
}

ConsoleFacts consoleFacts() {
    return {};
}

void waitForKey(std::string_view) {}

}  // namespace base
