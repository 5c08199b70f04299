// Windows: one settings file, sdtapi.ini in the folder of this DLL, since
// Windows users seldom set environment variables; serial port n is COMn.
#include <windows.h>

#include "base/modulepath_win32.h"
#include "settingsfiles.h"

namespace sdtapi {

std::vector<std::filesystem::path> settingsFiles() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&settingsFiles), &self))
        return {};
    const std::filesystem::path dll = base::modulePath(self);
    if (dll.empty()) return {};
    return {dll.parent_path() / L"sdtapi.ini"};
}

std::string defaultSerialPath(int port) {
    return "COM" + std::to_string(port);
}

}  // namespace sdtapi
