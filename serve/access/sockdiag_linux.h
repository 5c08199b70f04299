// The kernel's socket diagnostics for TCP on Linux (NETLINK_SOCK_DIAG,
// inet_diag, as `ss -te` asks them): who owns a socket, by its ends. Where
// they cannot be asked (a kernel without inet_diag, or a user-mode
// emulator that does not carry its messages), the kernel's tables
// /proc/net/tcp and tcp6 tell the same.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <optional>
#include <vector>

namespace serve {

// The uid of the TCP socket whose local end is `local` and remote end
// `remote`; nullopt when the kernel does not tell (no such socket). Waits
// at most a second for the kernel's answer.
std::optional<std::uint32_t> tcpSocketOwner(const boost::asio::ip::tcp::endpoint& local,
                                            const boost::asio::ip::tcp::endpoint& remote);

struct ListeningSocket {
    boost::asio::ip::tcp::endpoint local;
    std::uint32_t uid = 0;
    std::uint64_t inode = 0;
};

// Every listening TCP socket of `protocol`'s family (IPv4 or IPv6); empty
// when the kernel does not tell.
std::vector<ListeningSocket> listeningSockets(const boost::asio::ip::tcp& protocol);

}  // namespace serve
