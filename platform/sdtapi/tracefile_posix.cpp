#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tracefile.h"

namespace sdtapi {
namespace {

// Why a file with this status takes no trace lines; nullopt when it may.
std::optional<std::string> refusal(const struct stat& status) {
    if (S_ISLNK(status.st_mode)) return "is a symbolic link";
    if (!S_ISREG(status.st_mode)) return "is not a regular file";
    if (status.st_uid != ::geteuid()) return "belongs to another account";
    return std::nullopt;
}

}  // namespace

bool appendTraceLine(const std::string& file, const std::string& line) {
    // Never through a link, never blocking on a FIFO, never a device's
    // controlling terminal; a new file is this account's alone.
    const int fd = ::open(
        file.c_str(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat status {};
    bool written = ::fstat(fd, &status) == 0 && !refusal(status);
    if (written) {
        const ssize_t n = ::write(fd, line.data(), line.size());
        written = n == static_cast<ssize_t>(line.size());
    }
    ::close(fd);
    return written;
}

std::optional<std::string> traceFileRefusal(const std::string& file) {
    struct stat status {};
    // A file that does not exist yet is made; one that cannot be reached
    // loses its lines as any unwritable file does.
    if (::lstat(file.c_str(), &status) != 0) return std::nullopt;
    return refusal(status);
}

}  // namespace sdtapi
