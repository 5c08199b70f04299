#include <windows.h>

#include "serve/tray/logplace_win32.h"

#include <knownfolders.h>
#include <shlobj.h>

namespace serve {

std::filesystem::path serviceLogFile() {
    std::filesystem::path folder;
    PWSTR known = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known))) folder = known;
    CoTaskMemFree(known);
    if (folder.empty()) {
        std::error_code error;
        folder = std::filesystem::temp_directory_path(error);
    }
    return folder / L"idcard-reader" / L"idcard-serve.log";
}

}  // namespace serve
