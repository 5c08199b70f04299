// Configuration file places on Linux and other POSIX systems: the user's
// ($XDG_CONFIG_HOME, or ~/.config when unset), then the system's. No machine
// policy: the files are the administrator's.
#include <cstdlib>

#include "serve/program/config.h"

namespace serve {

std::vector<std::filesystem::path> configFileCandidates() {
    std::vector<std::filesystem::path> places;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (xdg && *xdg == '/')
        places.push_back(std::filesystem::path(xdg) / "idcard-reader/serve.conf");
    else if (home && *home == '/')
        places.push_back(std::filesystem::path(home) / ".config/idcard-reader/serve.conf");
    places.emplace_back("/etc/idcard-reader/serve.conf");
    return places;
}

std::vector<std::string> machinePolicyOrigins() {
    return {};
}

std::vector<std::string> machinePolicySwitchProblems() {
    return {};
}

}  // namespace serve
