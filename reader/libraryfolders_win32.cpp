#include <windows.h>

#include <shlobj.h>

#include <string>

#include "base/machinepolicy_win32.h"
#include "base/modulepath_win32.h"
#include "reader/libraryfolders.h"

namespace reader {
namespace {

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
    chooseMakerFolder(folders,
                      base::machinePolicyString(L"ReaderLibraryFolder").value_or(std::wstring()),
                      programDataFolder() / L"idcard-reader" / L"reader");
    folders.ours = base::modulePath(nullptr).parent_path();
    return folders;
}

}  // namespace reader
