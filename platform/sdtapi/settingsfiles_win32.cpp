// Windows: one settings file, sdtapi.ini in the folder of this DLL, since
// Windows users seldom set environment variables; serial port n is COMn.
#include <windows.h>

#include "settingsfiles.h"

namespace sdtapi {

std::vector<std::filesystem::path> settingsFiles() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&settingsFiles), &self))
        return {};
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(self, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return {};
        if (length < name.size()) {
            name.resize(length);
            break;
        }
        name.resize(name.size() * 2);
    }
    return {std::filesystem::path(name).parent_path() / L"sdtapi.ini"};
}

std::string defaultSerialPath(int port) {
    return "COM" + std::to_string(port);
}

}  // namespace sdtapi
