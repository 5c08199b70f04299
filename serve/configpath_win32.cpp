// Configuration file place on Windows: serve.conf next to the program.
#include <windows.h>

#include <string>

#include "serve/config.h"

namespace serve {

std::vector<std::filesystem::path> configFileCandidates() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return {};
        if (length < name.size()) {
            name.resize(length);
            break;
        }
        name.resize(name.size() * 2);
    }
    return {std::filesystem::path(name).parent_path() / "serve.conf"};
}

}  // namespace serve
