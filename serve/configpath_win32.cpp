// Configuration file place on Windows: serve.conf next to the program.
#include <windows.h>

#include "base/modulepath_win32.h"
#include "serve/config.h"

namespace serve {

std::vector<std::filesystem::path> configFileCandidates() {
    const std::filesystem::path program = base::modulePath(nullptr);
    if (program.empty()) return {};
    return {program.parent_path() / "serve.conf"};
}

}  // namespace serve
