// A pty nobody answers, standing for the reader in the service's end-to-end
// tests: whatever the service sends the reader shows up on its master side.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace servetest {

class BarePty {
public:
    BarePty() {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(m_master);
        unlockpt(m_master);
        m_path = ptsname(m_master);
        m_slave = open(m_path.c_str(), O_RDWR | O_NOCTTY);  // no hangup between the library's opens
    }
    ~BarePty() {
        close(m_slave);
        close(m_master);
    }
    const std::string& path() const { return m_path; }
    // Waits up to `ms` for the reader to be sent something: how many bytes
    // came at first.
    std::size_t firstBytesWithin(int ms) {
        pollfd ready{m_master, POLLIN, 0};
        if (poll(&ready, 1, ms) <= 0) return 0;
        char chunk[256];
        const ssize_t count = read(m_master, chunk, sizeof chunk);
        return count > 0 ? static_cast<std::size_t>(count) : 0;
    }
    // Bytes that reached the reader until it has been sent nothing for `ms`.
    std::size_t bytesWithin(int ms) {
        std::size_t total = 0;
        pollfd ready{m_master, POLLIN, 0};
        while (poll(&ready, 1, ms) > 0) {
            char chunk[256];
            const ssize_t count = read(m_master, chunk, sizeof chunk);
            if (count <= 0) break;
            total += static_cast<std::size_t>(count);
        }
        return total;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
};

}  // namespace servetest
