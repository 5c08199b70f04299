/*
 * Reads the start of a regular file with POSIX calls: it opens the path, checks the type of what
 * was opened, then reads up to the limit.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cardimagefile.h"

namespace device {

std::optional<std::vector<std::uint8_t>> readCardImageFile(const std::filesystem::path& file,
                                                           std::size_t limit, std::string* why) {
    // Opening a FIFO without O_NONBLOCK waits for a writer; a terminal could
    // become the controlling one.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *why = "cannot open card image";
        return std::nullopt;
    }
    struct stat status {};
    // Testing the descriptor and not the path means that the file checked is the file read, even
    // if the path is replaced in between.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        *why = "not a regular file, so not a card image";
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(limit);
    std::size_t got = 0;
    // One read may return fewer bytes than asked for, so reading goes on until the limit or the
    // end; a call interrupted by a signal is repeated.
    while (got < limit) {
        const ssize_t n = ::read(fd, bytes.data() + got, limit - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

}  // namespace device
