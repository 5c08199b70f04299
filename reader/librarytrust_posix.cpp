#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/pathtext.h"
#include "reader/librarytrust.h"

namespace reader {
namespace {

// An open descriptor, closed with its owner unless released.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

std::string modeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Why the object `info` describes may be changed by someone other than
// root and this user; empty when nobody may. A folder others may write to
// is refused even when sticky: they could still add names there.
std::string changeableBy(const struct stat& info) {
    if (info.st_uid != 0 && info.st_uid != ::geteuid())
        return "it belongs to user " + std::to_string(info.st_uid);
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return "other users may write to it (mode " + modeText(info.st_mode) + ")";
    return {};
}

std::string refusal(const std::filesystem::path& path, const std::string& reason) {
    return base::utf8FromPath(path) + " could have been put there by another user: " + reason +
           ". Let only root (or you) own and write it: sudo chown root: and sudo chmod go-w";
}

std::string linkRefusal(const std::filesystem::path& path) {
    return base::utf8FromPath(path) +
           " is a symbolic link, which may lead elsewhere at any time: name the folder it leads "
           "to instead";
}

// Opens `name` in the folder `folder` without following a symbolic link:
// a folder when `wantFolder`, else a regular file. Sets `problem` when it
// cannot be used, naming `shown`.
Descriptor openStep(int folder, const std::filesystem::path& name, bool wantFolder,
                    const std::filesystem::path& shown, std::string& problem) {
    const int flags = O_PATH | O_NOFOLLOW | O_CLOEXEC | (wantFolder ? O_DIRECTORY : 0);
    Descriptor opened(::openat(folder, name.c_str(), flags));
    struct stat info {};
    if (opened.get() < 0) {
        const int error = errno;
        struct stat link {};
        if (::fstatat(folder, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(link.st_mode))
            problem = linkRefusal(shown);
        else
            problem =
                refusal(shown, "it cannot be examined (" + std::string(std::strerror(error)) + ")");
        return Descriptor();
    }
    if (::fstat(opened.get(), &info) != 0) {
        problem = refusal(shown, "it cannot be examined");
        return Descriptor();
    }
    if (S_ISLNK(info.st_mode)) {
        problem = linkRefusal(shown);
        return Descriptor();
    }
    if (!wantFolder && !S_ISREG(info.st_mode)) {
        problem = refusal(shown, "it is no regular file");
        return Descriptor();
    }
    if (const std::string reason = changeableBy(info); !reason.empty()) {
        problem = refusal(shown, reason);
        return Descriptor();
    }
    return opened;
}

// `text` with the name the loader was given replaced by the file's.
std::string naming(std::string text, const std::string& loaderName,
                   const std::filesystem::path& file) {
    for (auto at = text.find(loaderName); at != std::string::npos;
         at = text.find(loaderName, at + 1))
        text.replace(at, loaderName.size(), base::utf8FromPath(file));
    return text;
}

}  // namespace

TrustedOpening openTrustedLibraryFile(const std::filesystem::path& file) {
    TrustedOpening result;
    std::filesystem::path shown = file.root_path();
    Descriptor folder = openStep(AT_FDCWD, shown, true, shown, result.refused);
    for (const auto& name : file.parent_path().relative_path()) {
        if (!result.refused.empty()) return result;
        shown /= name;
        folder = openStep(folder.get(), name, true, shown, result.refused);
    }
    if (!result.refused.empty()) return result;
    Descriptor held = openStep(folder.get(), file.filename(), false, file, result.refused);
    if (!result.refused.empty()) return result;
    // The file checked, through the descriptor of the folder checked:
    // renaming or replacing anything on the way to it can no longer change
    // what is loaded, and only root or this user, who alone may write in
    // that folder, could replace the file itself. Through the folder rather
    // than the file's own descriptor, so that the library's $ORIGIN is its
    // folder and the maker's helper libraries beside it are found.
    const std::string loaderName =
        "/proc/self/fd/" + std::to_string(folder.get()) + "/" + file.filename().string();
    result.opened = openLibraryFile(loaderName);
    if (result.opened.handle) {
        // The loader knows the library by that name; another folder opened
        // later under the same number would be taken for it. The
        // descriptors stay open as long as the library stays loaded: for good.
        folder.release();
        held.release();
    } else {
        result.opened.error = naming(result.opened.error, loaderName, file);
    }
    return result;
}

}  // namespace reader
