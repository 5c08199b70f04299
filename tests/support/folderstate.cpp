#include "folderstate.h"

#include <sys/stat.h>

#include "tempdir.h"

namespace testsupport {

std::map<std::string, std::string> folderState(const std::filesystem::path& folder) {
    std::map<std::string, std::string> state;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        struct stat status {};
        if (::lstat(entry.path().c_str(), &status) != 0) continue;
        std::string what = std::to_string(status.st_mode) + " " + std::to_string(status.st_uid) +
                           " (" + std::to_string(status.st_size) + " bytes) ";
        what += S_ISLNK(status.st_mode)   ? std::filesystem::read_symlink(entry.path()).string()
                : S_ISREG(status.st_mode) ? readText(entry.path())
                                          : std::string();
        state[entry.path().filename().string()] = what;
    }
    return state;
}

}  // namespace testsupport
