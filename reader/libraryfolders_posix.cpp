#include <unistd.h>

#include <climits>
#include <string>

#include "base/environment.h"
#include "base/pathtext.h"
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
    const auto named = base::utf8Environment("IDCARD_READER_LIBDIR");
    if (named && !named->empty()) {
        folders.maker = base::pathFromUtf8(*named);
        folders.makerChosenBy = "IDCARD_READER_LIBDIR";
    } else {
        folders.maker = kDefaultMakerFolder;
        folders.makerChosenBy = "default";
    }
    if (!folders.maker.is_absolute())
        folders.makerProblem = "the reader library folder \"" + base::utf8FromPath(folders.maker) +
                               "\" (" + folders.makerChosenBy + ") is not an absolute path";
    folders.ours = programFile().parent_path().parent_path() / "lib";
    return folders;
}

}  // namespace reader
