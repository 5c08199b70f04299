#include <windows.h>

#include "base/systemmessage.h"
#include "reader/libraryfile.h"

namespace reader {

OpenedLibrary openLibraryFile(const std::filesystem::path& file) {
    OpenedLibrary opened;
    // No message box of the system's for a DLL that cannot be loaded: the
    // caller says what went wrong.
    const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    const HMODULE module = LoadLibraryExW(
        file.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    const DWORD error = GetLastError();
    SetErrorMode(previousMode);
    opened.handle = module;
    if (!module)
        opened.error = "system error " + std::to_string(error) + ": " + base::systemMessage(error);
    return opened;
}

void* librarySymbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

}  // namespace reader
