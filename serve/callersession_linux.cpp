// The account behind a loopback connection on Linux: the kernel's socket
// diagnostics (NETLINK_SOCK_DIAG, inet_diag, as `ss -te` asks them), for
// the one TCP socket whose local end is the caller's and whose remote end
// is the service's. The socket's uid is the account that made it.
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

#include "serve/callersession.h"

namespace serve {
namespace {

using tcp = boost::asio::ip::tcp;

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The address in the byte order inet_diag carries it (network order).
void putAddress(const boost::asio::ip::address& address, __be32 (&into)[4]) {
    std::memset(into, 0, sizeof into);
    if (address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        std::memcpy(into, bytes.data(), bytes.size());
    } else {
        const auto bytes = address.to_v6().to_bytes();
        std::memcpy(into, bytes.data(), bytes.size());
    }
}

struct DiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 body;
};

}  // namespace

// The uid of the TCP socket whose local end is `local` and remote end
// `remote`, or nullopt when the kernel does not tell (no such socket, no
// socket diagnostics). Waits at most a second for the kernel's answer.
std::optional<std::uint32_t> tcpSocketOwner(const tcp::endpoint& local,
                                            const tcp::endpoint& remote) {
    if (local.address().is_v4() != remote.address().is_v4()) return std::nullopt;
    const Descriptor netlink(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (netlink.get() < 0) return std::nullopt;
    const timeval wait{1, 0};
    setsockopt(netlink.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

    DiagRequest request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;  // one socket, by its ends: no dump
    request.header.nlmsg_seq = 1;
    request.body.sdiag_family = local.address().is_v4() ? AF_INET : AF_INET6;
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = ~0u;
    request.body.id.idiag_sport = htons(local.port());
    request.body.id.idiag_dport = htons(remote.port());
    putAddress(local.address(), request.body.id.idiag_src);
    putAddress(remote.address(), request.body.id.idiag_dst);
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(netlink.get(), &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof request))
        return std::nullopt;

    alignas(nlmsghdr) unsigned char answer[8192];
    const ssize_t got = recv(netlink.get(), answer, sizeof answer, 0);
    if (got <= 0) return std::nullopt;
    unsigned int left = static_cast<unsigned int>(got);
    for (auto* header = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(header, left);
         header = NLMSG_NEXT(header, left)) {
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt;  // an error, or done
        if (header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return std::nullopt;
        const auto* socketFound = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        // The very socket asked for, not merely one the kernel answered with.
        if (socketFound->idiag_family == request.body.sdiag_family &&
            socketFound->id.idiag_sport == request.body.id.idiag_sport &&
            socketFound->id.idiag_dport == request.body.id.idiag_dport &&
            std::memcmp(socketFound->id.idiag_src, request.body.id.idiag_src,
                        sizeof request.body.id.idiag_src) == 0 &&
            std::memcmp(socketFound->id.idiag_dst, request.body.id.idiag_dst,
                        sizeof request.body.id.idiag_dst) == 0)
            return socketFound->idiag_uid;
    }
    return std::nullopt;
}

CallerCheck sameSessionCallers() {
    return {};
}

CallerCheck sameAccountCallers() {
    const std::uint32_t own = geteuid();
    return {CallerScope::Account, own,
            [own](const tcp::endpoint& peer, const tcp::endpoint& serviceEnd) {
                return judgeCallerAccount(tcpSocketOwner(peer, serviceEnd), own);
            }};
}

}  // namespace serve
