// Which programs the service answers when more than one user shares this
// machine (Fast User Switching, a Remote Desktop host, a Linux counter
// with several accounts): only its own user's, so that a page of one user
// never reaches another user's service, or the card in front of another
// user.
// - Windows (the tray program): the processes of its own session. The
//   process behind a loopback connection is the owner of the connection's
//   other end in the system's TCP table; its session is the system's.
// - Linux: the programs of the account it runs as. The account behind a
//   loopback connection is the owner of the socket at its other end, as
//   the kernel's socket diagnostics tell it.
//
// The decisions are plain C++ (judgeCaller, judgeCallerAccount), checked on
// every system; the lookups are the platform's.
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

// What a check admits: the programs of one Windows session, or of one account.
enum class CallerScope { Session, Account };

struct CallerVerdict {
    bool allowed = false;
    // The calling process and its session, or its account, as far as they were found.
    std::optional<std::uint32_t> process;
    std::optional<std::uint32_t> session;
    std::optional<std::uint32_t> account;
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

// The verdict on a connection whose other end's socket belongs to
// `peerAccount` (nullopt: not found): allowed only when it is `ownAccount`.
CallerVerdict judgeCallerAccount(std::optional<std::uint32_t> peerAccount,
                                 std::uint32_t ownAccount);

// The log line for a refused connection, e.g. "refused a connection from
// process 4242 of session 2: ... (this service is session 1's)" or
// "refused a connection from account 1001: ... (this service is account
// 1000's)". Holds process, session and account numbers only.
std::string callerRefusalLogText(const CallerVerdict& verdict, CallerScope scope,
                                 std::uint32_t own);

// Judges each accepted connection by its two ends.
using CallerJudge = std::function<CallerVerdict(const boost::asio::ip::tcp::endpoint& peer,
                                                const boost::asio::ip::tcp::endpoint& serviceEnd)>;

// A check of the service's callers: what it admits (`own`, a session or an
// account number, by `scope`) and its judge; empty (no judge): no check.
struct CallerCheck {
    CallerScope scope = CallerScope::Session;
    std::uint32_t own = 0;
    CallerJudge judge;

    explicit operator bool() const { return static_cast<bool>(judge); }
};

// Windows: the check of this process's session, from the system's TCP
// tables (IPv4 and IPv6) and process sessions. Elsewhere: no check.
CallerCheck sameSessionCallers();

// Linux: the check of this process's account (its effective user), from
// the kernel's socket diagnostics (IPv4 and IPv6). Elsewhere: no check (on
// Windows the tray program checks the session; the console program, started
// by hand for one's own use, checks nothing).
CallerCheck sameAccountCallers();

}  // namespace serve
