#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "base/pathtext.h"
#include "reader/librarytrust.h"

namespace reader {
namespace {

// Why `path` may be changed by someone other than root and this user.
std::string changeableBy(const std::filesystem::path& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return "it cannot be examined";
    if (info.st_uid != 0 && info.st_uid != geteuid())
        return "it belongs to user " + std::to_string(info.st_uid);
    if (info.st_mode & (S_IWGRP | S_IWOTH)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        return "other users may write to it (mode " + std::string(mode) + ")";
    }
    return {};
}

}  // namespace

std::string untrustedLibraryReason(const std::filesystem::path& file) {
    for (const auto& path : {file.parent_path(), file}) {
        const std::string reason = changeableBy(path);
        if (!reason.empty())
            return base::utf8FromPath(path) +
                   " could have been put there by another user: " + reason +
                   ". Let only root (or you) own and write it: sudo chown root: and " +
                   "sudo chmod go-w";
    }
    return {};
}

}  // namespace reader
