#include "serve/sockdiag_linux.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <functional>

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

tcp::endpoint endpointOf(int family, const __be32 (&address)[4], __be16 port) {
    if (family == AF_INET) {
        boost::asio::ip::address_v4::bytes_type bytes;
        std::memcpy(bytes.data(), address, bytes.size());
        return {boost::asio::ip::address_v4(bytes), ntohs(port)};
    }
    boost::asio::ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), address, bytes.size());
    return {boost::asio::ip::address_v6(bytes), ntohs(port)};
}

struct DiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 body;
};

DiagRequest request(int family, std::uint16_t flags, std::uint32_t states) {
    DiagRequest request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST | flags;
    request.header.nlmsg_seq = 1;
    request.body.sdiag_family = static_cast<std::uint8_t>(family);
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = states;
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return request;
}

// Sends `request` and hands each socket the kernel answers with to `take`
// until it is done (false: the kernel gave an error or no answer).
bool ask(const DiagRequest& request, const std::function<void(const inet_diag_msg&)>& take) {
    const Descriptor netlink(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (netlink.get() < 0) return false;
    const timeval wait{1, 0};
    setsockopt(netlink.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(netlink.get(), &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof request))
        return false;
    const bool dump = (request.header.nlmsg_flags & NLM_F_DUMP) != 0;
    alignas(nlmsghdr) unsigned char answer[16384];
    for (;;) {
        const ssize_t got = recv(netlink.get(), answer, sizeof answer, 0);
        if (got <= 0) return false;
        unsigned int left = static_cast<unsigned int>(got);
        for (auto* header = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(header, left);
             header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_type == NLMSG_DONE) return true;
            if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) return false;  // an error
            if (header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return false;
            take(*static_cast<const inet_diag_msg*>(NLMSG_DATA(header)));
            if (!dump) return true;
        }
    }
}

}  // namespace

std::optional<std::uint32_t> tcpSocketOwner(const tcp::endpoint& local,
                                            const tcp::endpoint& remote) {
    if (local.address().is_v4() != remote.address().is_v4()) return std::nullopt;
    // One socket, by its ends: no dump.
    DiagRequest wanted = request(local.address().is_v4() ? AF_INET : AF_INET6, 0, ~0u);
    wanted.body.id.idiag_sport = htons(local.port());
    wanted.body.id.idiag_dport = htons(remote.port());
    putAddress(local.address(), wanted.body.id.idiag_src);
    putAddress(remote.address(), wanted.body.id.idiag_dst);
    std::optional<std::uint32_t> owner;
    ask(wanted, [&](const inet_diag_msg& found) {
        // The very socket asked for, not merely one the kernel answered with.
        if (found.idiag_family == wanted.body.sdiag_family &&
            found.id.idiag_sport == wanted.body.id.idiag_sport &&
            found.id.idiag_dport == wanted.body.id.idiag_dport &&
            std::memcmp(found.id.idiag_src, wanted.body.id.idiag_src,
                        sizeof wanted.body.id.idiag_src) == 0 &&
            std::memcmp(found.id.idiag_dst, wanted.body.id.idiag_dst,
                        sizeof wanted.body.id.idiag_dst) == 0)
            owner = found.idiag_uid;
    });
    return owner;
}

std::vector<ListeningSocket> listeningSockets(const tcp& protocol) {
    const int family = protocol == tcp::v4() ? AF_INET : AF_INET6;
    std::vector<ListeningSocket> sockets;
    ask(request(family, NLM_F_DUMP, 1u << TCP_LISTEN), [&](const inet_diag_msg& found) {
        if (found.idiag_family != family) return;
        sockets.push_back({endpointOf(family, found.id.idiag_src, found.id.idiag_sport),
                           found.idiag_uid, found.idiag_inode});
    });
    return sockets;
}

}  // namespace serve
