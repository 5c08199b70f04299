#include "serve/access/callersession.h"

#include <algorithm>

namespace serve {

CallerVerdict judgeCaller(std::span<const TcpConnectionRow> rows,
                          const boost::asio::ip::tcp::endpoint& peer,
                          const boost::asio::ip::tcp::endpoint& serviceEnd,
                          std::uint32_t ownSession, const SessionOfProcess& sessionOf) {
    CallerVerdict verdict;
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const TcpConnectionRow& row) {
        return row.local == peer && row.remote == serviceEnd;
    });
    if (row == rows.end()) {
        verdict.refusal = "no process owns the connection's other end";
        return verdict;
    }
    if (row->owningProcess == 0) {
        verdict.refusal = "the connection's owner is not known";
        return verdict;
    }
    verdict.process = row->owningProcess;
    verdict.session = sessionOf(row->owningProcess);
    if (!verdict.session) {
        verdict.refusal = "the calling process's session is not known";
        return verdict;
    }
    if (*verdict.session != ownSession) {
        verdict.refusal = "the calling process is of another session";
        return verdict;
    }
    verdict.allowed = true;
    return verdict;
}

CallerVerdict judgeCallerAccount(std::optional<std::uint32_t> peerAccount,
                                 std::uint32_t ownAccount) {
    CallerVerdict verdict;
    verdict.account = peerAccount;
    if (!peerAccount)
        verdict.refusal = "the connection's owner is not known";
    else if (*peerAccount != ownAccount)
        verdict.refusal = "the calling program runs as another account";
    else
        verdict.allowed = true;
    return verdict;
}

std::string callerRefusalLogText(const CallerVerdict& verdict, CallerScope scope,
                                 std::uint32_t own) {
    std::string text = "refused a connection";
    if (verdict.process) text += " from process " + std::to_string(*verdict.process);
    if (verdict.session) text += " of session " + std::to_string(*verdict.session);
    if (verdict.account) text += " from account " + std::to_string(*verdict.account);
    const char* owner = scope == CallerScope::Session ? "session " : "account ";
    return text + ": " + verdict.refusal + " (this service is " + owner + std::to_string(own) +
           "'s)";
}

}  // namespace serve
