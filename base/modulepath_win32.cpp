#include "base/modulepath_win32.h"

#include <string>

namespace base {

std::filesystem::path modulePath(HMODULE module) {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return {};
        if (length < name.size()) return name.substr(0, length);
        name.resize(name.size() * 2);  // cut short: try a larger buffer
    }
}

}  // namespace base
