#include "reader/libraryfolders.h"

#include "base/environment.h"
#include "base/pathtext.h"

namespace reader {

void chooseMakerFolder(LibraryFolders& folders, const std::filesystem::path& policy,
                       const std::filesystem::path& fallback) {
    const auto named = base::utf8Environment("IDCARD_READER_LIBDIR");
    if (!policy.empty()) {
        folders.maker = policy;
        folders.makerChosenBy = "policy ReaderLibraryFolder";
    } else if (named && !named->empty()) {
        folders.maker = base::pathFromUtf8(*named);
        folders.makerChosenBy = "IDCARD_READER_LIBDIR";
    } else {
        folders.maker = fallback;
        folders.makerChosenBy = "default";
    }
    if (!folders.maker.is_absolute())
        folders.makerProblem = "the reader library folder \"" + base::utf8FromPath(folders.maker) +
                               "\" (" + folders.makerChosenBy + ") is not an absolute path";
}

}  // namespace reader
