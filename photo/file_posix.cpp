#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/platformerror.h"
#include "photo/file.h"

namespace photo {

struct ExclusiveFile::Open {
    int fd = -1;                      // the new file, written under `temporary`
    std::filesystem::path name;       // the name it takes once written
    std::filesystem::path temporary;  // empty once it has taken its name
    int previous = -1;                // the file it replaces, held locked; -1: none

    ~Open() {
        if (fd >= 0) ::close(fd);
        if (!temporary.empty()) ::unlink(temporary.c_str());
        if (previous >= 0) ::close(previous);
    }
};

namespace {

[[noreturn]] void throwCannotCreate(const std::filesystem::path& name, const std::string& why) {
    throw base::PlatformError("Cannot create file \"" + name.string() + "\". " + why);
}

[[noreturn]] void throwCannotCreate(const std::filesystem::path& name, int error) {
    throwCannotCreate(name, std::strerror(error));
}

// The file now at `name`, opened for writing without following a link and
// locked, or -1 when there is none. Throws when it may not be replaced.
int openReplacedFile(const std::filesystem::path& name) {
    struct stat seen {};
    if (::lstat(name.c_str(), &seen) != 0) {
        if (errno == ENOENT) return -1;
        throwCannotCreate(name, errno);
    }
    if (S_ISLNK(seen.st_mode))
        throwCannotCreate(name, "It is a symbolic link: neither it nor its target is written.");
    if (S_ISDIR(seen.st_mode)) throwCannotCreate(name, EISDIR);
    if (!S_ISREG(seen.st_mode)) throwCannotCreate(name, "It is not a regular file.");
    if (seen.st_uid != ::geteuid()) throwCannotCreate(name, "It belongs to another account.");
    // Opening for writing asks whether this account may write it (a
    // read-only file stays as it is); nothing is written through it.
    const int fd = ::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throwCannotCreate(name, errno);
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) {
        ::close(fd);
        throwCannotCreate(name, "It changed while it was being opened.");
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        throwCannotCreate(name, error);
    }
    return fd;
}

}  // namespace

ExclusiveFile ExclusiveFile::create(const std::filesystem::path& name) {
    auto open = std::make_unique<Open>();
    open->name = name;
    open->previous = openReplacedFile(name);
    // A name no one else can have taken: O_EXCL, mode 0600, in the same
    // folder so that renaming it over `name` replaces the entry itself.
    std::string pattern =
        (name.parent_path() / ("." + name.filename().string() + ".XXXXXX")).string();
    open->fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (open->fd < 0) throwCannotCreate(name, errno);
    open->temporary = pattern;
    return ExclusiveFile(std::move(open));
}

ExclusiveFile::ExclusiveFile(std::unique_ptr<Open> open) : m_open(std::move(open)) {}

ExclusiveFile::ExclusiveFile(ExclusiveFile&& other) noexcept = default;

ExclusiveFile::~ExclusiveFile() = default;

int ExclusiveFile::writeAll(const std::uint8_t* buffer, int length) {
    if (!m_open || m_open->fd < 0) return 0;
    int written = 0;
    if (length > 0) {
        const ssize_t n = ::write(m_open->fd, buffer, static_cast<size_t>(length));
        written = n > 0 ? static_cast<int>(n) : 0;
    }
    const bool complete = length <= 0 || written == length;
    const bool closed = ::close(m_open->fd) == 0;
    m_open->fd = -1;
    if (!complete || !closed || ::rename(m_open->temporary.c_str(), m_open->name.c_str()) != 0)
        return 0;  // the temporary file goes with m_open
    m_open->temporary.clear();
    m_open.reset();  // releases the file it replaced
    return written;
}

}  // namespace photo
