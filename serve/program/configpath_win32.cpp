// Configuration on Windows: serve.conf next to the program, and the
// machine policy.
#include <windows.h>

#include <utility>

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

std::vector<std::string> machinePolicySwitchProblems() {
    const std::pair<const char*, base::PolicyNumber> values[] = {
        {"AutoStart", base::machinePolicyNumber(L"AutoStart")},
        {"BrowserAccess", base::machinePolicyNumber(L"BrowserAccess")},
    };
    std::vector<std::string> problems;
    for (const auto& [name, value] : values)
        if (std::string problem = base::policySwitch(name, value).problem; !problem.empty())
            problems.push_back(std::move(problem));
    return problems;
}

}  // namespace serve
