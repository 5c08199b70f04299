#include "serve/access/sockdiag_linux.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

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

// One row of /proc/net/tcp or tcp6.
struct TableRow {
    tcp::endpoint local;
    tcp::endpoint remote;
    int state = 0;
    std::uint32_t uid = 0;
    std::uint64_t inode = 0;
};

// "0100007F:1F90": the address as the kernel prints it (each 32-bit word
// of it in this machine's byte order, as it lies in memory) and the port.
std::optional<tcp::endpoint> tableEndpoint(const std::string& text, int family) {
    const std::size_t colon = text.find(':');
    const std::size_t words = family == AF_INET ? 1 : 4;
    if (colon != words * 8) return std::nullopt;
    __be32 address[4] = {};
    for (std::size_t i = 0; i < words; ++i) {
        const std::uint32_t word =
            static_cast<std::uint32_t>(std::stoul(text.substr(i * 8, 8), nullptr, 16));
        std::memcpy(&address[i], &word, sizeof word);
    }
    const auto port = static_cast<std::uint16_t>(std::stoul(text.substr(colon + 1), nullptr, 16));
    return endpointOf(family, address, htons(port));
}

// Every row of the kernel's TCP table of `family`; empty when it cannot be read.
std::vector<TableRow> tableRows(int family) {
    std::ifstream table(family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6");
    std::vector<TableRow> rows;
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode))
            continue;
        try {
            const auto localEnd = tableEndpoint(local, family);
            const auto remoteEnd = tableEndpoint(remote, family);
            if (!localEnd || !remoteEnd) continue;
            rows.push_back({*localEnd, *remoteEnd, std::stoi(state, nullptr, 16),
                            static_cast<std::uint32_t>(std::stoul(uid)), std::stoull(inode)});
        } catch (const std::exception&) {
            continue;  // a row this reader does not understand
        }
    }
    return rows;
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
    const bool asked = ask(wanted, [&](const inet_diag_msg& found) {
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
    if (asked || owner) return owner;
    for (const TableRow& row : tableRows(wanted.body.sdiag_family)) {
        if (row.local == local && row.remote == remote) return row.uid;
    }
    return std::nullopt;
}

std::vector<ListeningSocket> listeningSockets(const tcp& protocol) {
    const int family = protocol == tcp::v4() ? AF_INET : AF_INET6;
    std::vector<ListeningSocket> sockets;
    const bool asked =
        ask(request(family, NLM_F_DUMP, 1u << TCP_LISTEN), [&](const inet_diag_msg& found) {
            if (found.idiag_family != family) return;
            sockets.push_back({endpointOf(family, found.id.idiag_src, found.id.idiag_sport),
                               found.idiag_uid, found.idiag_inode});
        });
    if (asked) return sockets;
    sockets.clear();
    for (const TableRow& row : tableRows(family)) {
        if (row.state == TCP_LISTEN) sockets.push_back({row.local, row.uid, row.inode});
    }
    return sockets;
}

}  // namespace serve
