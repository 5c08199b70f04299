// The account behind a loopback connection on Linux: the owner of the
// socket at the connection's other end (sockdiag_linux.h).
#include <unistd.h>

#include "serve/access/callersession.h"
#include "serve/access/sockdiag_linux.h"

namespace serve {

using tcp = boost::asio::ip::tcp;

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
