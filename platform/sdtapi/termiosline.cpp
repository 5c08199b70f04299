// The serial line on POSIX systems: termios, non-blocking reads and writes
// bounded by poll, so a read returns as soon as its bytes are in. The line
// is opened for exclusive use (TIOCEXCL), as Windows opens a COM port: a
// second program opening it meanwhile fails with EBUSY.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/protocol/termiosspeeds.h"
#include "serialline.h"

namespace sdtapi {
namespace {

using protocol::Clock;

SdtapiPortCause causeOfOpenError(int error) {
    switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
            return SDTAPI_PORT_ABSENT;
        case EBUSY:
            return SDTAPI_PORT_IN_USE;
        case EACCES:
        case EPERM:
        case EROFS:
            return SDTAPI_PORT_ACCESS_DENIED;
        default:
            return SDTAPI_PORT_LINE_FAILED;
    }
}

// Waits for `events` on `fd` until `deadline`. False on timeout; on hangup
// or error the events are reported so that the next read or write fails.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return false;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec timeout{static_cast<time_t>(ns / 1'000'000'000),
                         static_cast<long>(ns % 1'000'000'000)};
        pollfd p{fd, events, 0};
        const int r = ppoll(&p, 1, &timeout, nullptr);
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return true;
    }
}

class TermiosLine final : public protocol::Line {
public:
    explicit TermiosLine(int fd) : m_fd(fd) {}
    ~TermiosLine() override {
        // The flag belongs to the terminal, not to this descriptor: it would
        // outlive the close while another holds the device open (a pty's
        // other end), and lock out this library's own next call.
        ioctl(m_fd, TIOCNXCL);
        ::close(m_fd);
    }
    TermiosLine(const TermiosLine&) = delete;
    TermiosLine& operator=(const TermiosLine&) = delete;

    bool configure(int baud) {
        termios t{};
        if (tcgetattr(m_fd, &t) != 0) return false;
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD | CS8;
        t.c_cflag &= ~(CSTOPB | PARENB);
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        const auto speed = protocol::termiosSpeed(baud);
        if (!speed || cfsetispeed(&t, *speed) != 0 || cfsetospeed(&t, *speed) != 0) return false;
        return tcsetattr(m_fd, TCSANOW, &t) == 0;
    }

    bool setSpeed(int baud) override {
        termios t{};
        const auto speed = protocol::termiosSpeed(baud);
        if (!speed || tcgetattr(m_fd, &t) != 0) return false;
        if (cfsetispeed(&t, *speed) != 0 || cfsetospeed(&t, *speed) != 0) return false;
        return tcsetattr(m_fd, TCSANOW, &t) == 0;
    }

    void flushInput() override { tcflush(m_fd, TCIFLUSH); }

    bool write(std::span<const std::uint8_t> bytes, Clock::time_point deadline) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            } else if (!waitFor(m_fd, POLLOUT, deadline)) {
                return false;
            }
        }
        return true;
    }

    protocol::ReadResult read(std::span<std::uint8_t> out, Clock::time_point deadline) override {
        std::size_t got = 0;
        while (got < out.size()) {
            const ssize_t n = ::read(m_fd, out.data() + got, out.size() - got);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
                continue;
            }
            // 0 bytes from a non-blocking tty may mean "none yet" or a hangup;
            // poll tells them apart below.
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return {protocol::ReadStatus::Closed, got};
            if (!waitFor(m_fd, POLLIN, deadline)) return {protocol::ReadStatus::Timeout, got};
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0 && !(p.revents & POLLIN))
                return {protocol::ReadStatus::Closed, got};
        }
        return {protocol::ReadStatus::Complete, got};
    }

private:
    int m_fd;
};

}  // namespace

PortOpening openSerialLine(const std::string& path, int baud) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return PortOpening::failed(causeOfOpenError(error), error);
    }
    auto line = std::make_unique<TermiosLine>(fd);
    if (!isatty(fd)) return PortOpening::failed(SDTAPI_PORT_NOT_SERIAL_LINE, ENOTTY);
    if (ioctl(fd, TIOCEXCL) != 0 || !line->configure(baud))
        return PortOpening::failed(SDTAPI_PORT_LINE_FAILED, errno);
    return PortOpening::opened(std::move(line));
}

}  // namespace sdtapi
