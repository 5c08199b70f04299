#include "reader/libraryfolders.h"

namespace reader {
namespace {

constexpr const char* kDefaultMakerFolder = "/usr/local/lib/idcard-reader/reader";

std::filesystem::path programFile() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error);
}

}  // namespace

std::string_view libraryFileName(LibraryRole role) {
    return role == LibraryRole::Reader ? "libsdtapi.so" : "libDLL_File.so";
}

LibraryFolders libraryFolders() {
    LibraryFolders folders;
    chooseMakerFolder(folders, {}, kDefaultMakerFolder);
    folders.ours = programFile().parent_path().parent_path() / "lib";
    return folders;
}

}  // namespace reader
