// Configuration on Windows: serve.conf next to the program, and the
// machine policy.
#include <windows.h>

#include "base/machinepolicy_win32.h"
#include "base/modulepath_win32.h"
#include "base/widetext_win32.h"
#include "serve/program/config.h"

namespace serve {

std::vector<std::filesystem::path> configFileCandidates() {
    const std::filesystem::path program = base::modulePath(nullptr);
    if (program.empty()) return {};
    return {program.parent_path() / "serve.conf"};
}

std::vector<std::string> machinePolicyOrigins() {
    std::vector<std::string> origins;
    for (const std::wstring& origin : base::machinePolicyStrings(L"AllowedOrigins"))
        origins.push_back(base::utf8FromWide(origin));
    return origins;
}

}  // namespace serve
