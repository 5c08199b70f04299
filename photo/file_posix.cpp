#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/platformerror.h"
#include "photo/file.h"

namespace photo {
namespace {

constexpr std::intptr_t kClosed = -1;

[[noreturn]] void throwCannotCreate(const std::filesystem::path& name, int error) {
    throw base::PlatformError("Cannot create file \"" + name.string() + "\". " +
                              std::strerror(error));
}

}  // namespace

ExclusiveFile ExclusiveFile::create(const std::filesystem::path& name) {
    // Open without truncating, take the lock, then truncate: a file that
    // another opener holds is left as it was.
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) throwCannotCreate(name, errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0) {
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        throwCannotCreate(name, error);
    }
    return ExclusiveFile(fd);
}

ExclusiveFile::ExclusiveFile(ExclusiveFile&& other) noexcept : m_handle(other.m_handle) {
    other.m_handle = kClosed;
}

ExclusiveFile::~ExclusiveFile() {
    close();
}

void ExclusiveFile::close() noexcept {
    if (m_handle != kClosed) ::close(static_cast<int>(m_handle));
    m_handle = kClosed;
}

int ExclusiveFile::writeAll(const std::uint8_t* buffer, int length) {
    int written = 0;
    if (length > 0 && ::lseek(static_cast<int>(m_handle), 0, SEEK_SET) == 0) {
        const ssize_t n = ::write(static_cast<int>(m_handle), buffer, static_cast<size_t>(length));
        written = n > 0 ? static_cast<int>(n) : 0;
    }
    if (::close(static_cast<int>(m_handle)) != 0) written = 0;
    m_handle = kClosed;
    return written;
}

}  // namespace photo
