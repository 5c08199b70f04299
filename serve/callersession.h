// Which processes the service answers when more than one user's session
// shares this machine (Fast User Switching, a Remote Desktop host): only
// those of its own session, so that a page of one user never reaches
// another user's service, or the reader in front of another user. The
// process behind a loopback connection is the owner of the connection's
// other end in the system's TCP table; its session is the system's.
//
// The decision is plain C++ (judgeCaller), checked on every system; the
// lookups are the platform's (sameSessionCallers, on Windows only: on
// Linux each user runs a service of their own under systemd, and no check
// is made).
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace serve {

// One row of the system's TCP connection table.
struct TcpConnectionRow {
    boost::asio::ip::tcp::endpoint local;
    boost::asio::ip::tcp::endpoint remote;
    std::uint32_t owningProcess = 0;
};

struct CallerVerdict {
    bool allowed = false;
    // The calling process and its session, as far as they were found.
    std::optional<std::uint32_t> process;
    std::optional<std::uint32_t> session;
    // Why it is refused, for the log ("another session", ...); empty when allowed.
    std::string refusal;
};

// The session of a process, or nullopt when the system does not tell.
using SessionOfProcess = std::function<std::optional<std::uint32_t>(std::uint32_t process)>;

// The verdict on the connection the service accepted at `serviceEnd` from
// `peer`: allowed only when the row whose local end is `peer` and whose
// remote end is `serviceEnd` names a process (not 0) whose session is
// `ownSession`. A connection whose owner or session cannot be found is
// refused: it is not shown to be of this session.
CallerVerdict judgeCaller(std::span<const TcpConnectionRow> rows,
                          const boost::asio::ip::tcp::endpoint& peer,
                          const boost::asio::ip::tcp::endpoint& serviceEnd,
                          std::uint32_t ownSession, const SessionOfProcess& sessionOf);

// The log line for a refused connection, e.g. "refused a connection from
// process 4242 of session 2 (this service is session 1's)". Holds process
// and session numbers only.
std::string callerRefusalLogText(const CallerVerdict& verdict, std::uint32_t ownSession);

// Judges each accepted connection by its two ends; empty: no check.
using CallerCheck = std::function<CallerVerdict(const boost::asio::ip::tcp::endpoint& peer,
                                                const boost::asio::ip::tcp::endpoint& serviceEnd)>;

// Windows: the check of this process's session, from the system's TCP
// tables (IPv4 and IPv6) and process sessions, with the session number it
// compares against in `ownSession`. Elsewhere: an empty check.
CallerCheck sameSessionCallers(std::uint32_t& ownSession);

}  // namespace serve
