#include <cstdlib>

#include "settingsfiles.h"

namespace sdtapi {
namespace {

constexpr const char* kSystemFile = "/etc/idcard-reader/sdtapi.conf";
constexpr const char* kUserFile = "idcard-reader/sdtapi.conf";

// The user's configuration folder: $XDG_CONFIG_HOME, or ~/.config when it is
// unset, empty or not absolute (as the XDG base directory rules say); empty
// when neither gives an absolute path.
std::filesystem::path userConfigHome() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return std::filesystem::path(home) / ".config";
    return {};
}

}  // namespace

std::vector<std::filesystem::path> settingsFiles() {
    std::vector<std::filesystem::path> files{kSystemFile};
    if (const auto home = userConfigHome(); !home.empty()) files.push_back(home / kUserFile);
    return files;
}

std::string defaultSerialPath(int port) {
    return "/dev/ttyS" + std::to_string(port - 1);
}

}  // namespace sdtapi
