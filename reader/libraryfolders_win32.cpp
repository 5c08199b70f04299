#include <windows.h>

#include <shlobj.h>

#include <string>

#include "base/modulepath_win32.h"
#include "reader/libraryfolders.h"

namespace reader {
namespace {

// The machine policy's folder, empty when unset. The Policies key is shared
// by 32- and 64-bit programs; read the 64-bit view all the same.
std::wstring policyFolder() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Policies\\idcard-reader", 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return {};
    const wchar_t* value = L"ReaderLibraryFolder";
    // A REG_EXPAND_SZ value passes as REG_SZ, its variables expanded.
    const DWORD flags = RRF_RT_REG_SZ;
    std::wstring folder;
    DWORD bytes = 0;
    if (RegGetValueW(key, nullptr, value, flags, nullptr, nullptr, &bytes) == ERROR_SUCCESS &&
        bytes >= sizeof(wchar_t)) {
        folder.resize(bytes / sizeof(wchar_t));
        if (RegGetValueW(key, nullptr, value, flags, nullptr, folder.data(), &bytes) ==
            ERROR_SUCCESS)
            folder.resize(wcsnlen(folder.c_str(), folder.size()));
        else
            folder.clear();
    }
    RegCloseKey(key);
    return folder;
}

std::filesystem::path programDataFolder() {
    PWSTR known = nullptr;
    std::filesystem::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &known))) folder = known;
    CoTaskMemFree(known);
    return folder;
}

}  // namespace

std::string_view libraryFileName(LibraryRole role) {
    return role == LibraryRole::Reader ? "sdtapi.dll" : "DLL_File.dll";
}

LibraryFolders libraryFolders() {
    LibraryFolders folders;
    chooseMakerFolder(folders, policyFolder(), programDataFolder() / L"idcard-reader" / L"reader");
    folders.ours = base::modulePath(nullptr).parent_path();
    return folders;
}

}  // namespace reader
