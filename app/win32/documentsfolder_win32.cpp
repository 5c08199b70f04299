#include <windows.h>

#include "app/win32/documentsfolder_win32.h"

#include <knownfolders.h>
#include <shlobj.h>

namespace app {

bool workInDocumentsFolder() {
    PWSTR folder = nullptr;
    const HRESULT found =
        SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_DEFAULT, nullptr, &folder);
    const bool entered = SUCCEEDED(found) && SetCurrentDirectoryW(folder) != FALSE;
    CoTaskMemFree(folder);
    return entered;
}

}  // namespace app
