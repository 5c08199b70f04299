#include <winsock2.h>

#include <windows.h>

#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <vector>

#include "serve/access/callersession.h"

namespace serve {
namespace {

using tcp = boost::asio::ip::tcp;

unsigned short portOf(DWORD networkOrderPort) {
    return ntohs(static_cast<u_short>(networkOrderPort));
}

// The system's table of `family`'s connections with their owners; empty
// when it cannot be had.
std::vector<unsigned char> ownerTable(ULONG family) {
    std::vector<unsigned char> table;
    DWORD size = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD status = GetExtendedTcpTable(table.empty() ? nullptr : table.data(), &size,
                                                 FALSE, family, TCP_TABLE_OWNER_PID_ALL, 0);
        if (status == NO_ERROR) return table;
        if (status != ERROR_INSUFFICIENT_BUFFER) return {};
        table.resize(size + 1024);  // connections come and go meanwhile
        size = static_cast<DWORD>(table.size());
    }
    return {};
}

std::vector<TcpConnectionRow> rowsV4() {
    const std::vector<unsigned char> bytes = ownerTable(AF_INET);
    std::vector<TcpConnectionRow> rows;
    if (bytes.empty()) return rows;
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(bytes.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID& row = table->table[i];
        rows.push_back(
            {{boost::asio::ip::address_v4(ntohl(row.dwLocalAddr)), portOf(row.dwLocalPort)},
             {boost::asio::ip::address_v4(ntohl(row.dwRemoteAddr)), portOf(row.dwRemotePort)},
             row.dwOwningPid});
    }
    return rows;
}

boost::asio::ip::address_v6 v6Address(const UCHAR (&bytes)[16]) {
    boost::asio::ip::address_v6::bytes_type address;
    std::copy(std::begin(bytes), std::end(bytes), address.begin());
    return boost::asio::ip::address_v6(address);
}

std::vector<TcpConnectionRow> rowsV6() {
    const std::vector<unsigned char> bytes = ownerTable(AF_INET6);
    std::vector<TcpConnectionRow> rows;
    if (bytes.empty()) return rows;
    const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(bytes.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCP6ROW_OWNER_PID& row = table->table[i];
        rows.push_back({{v6Address(row.ucLocalAddr), portOf(row.dwLocalPort)},
                        {v6Address(row.ucRemoteAddr), portOf(row.dwRemotePort)},
                        row.dwOwningPid});
    }
    return rows;
}

std::optional<std::uint32_t> sessionOfProcess(std::uint32_t process) {
    DWORD session = 0;
    if (!ProcessIdToSessionId(process, &session)) return std::nullopt;
    return session;
}

// Scope identifiers left out: the service is reached on the loopback addresses only.
tcp::endpoint withoutScope(const tcp::endpoint& endpoint) {
    if (!endpoint.address().is_v6()) return endpoint;
    return {boost::asio::ip::address_v6(endpoint.address().to_v6().to_bytes()), endpoint.port()};
}

}  // namespace

CallerCheck sameSessionCallers() {
    DWORD own = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &own);
    return {CallerScope::Session, own,
            [own](const tcp::endpoint& peer, const tcp::endpoint& serviceEnd) {
                const std::vector<TcpConnectionRow> rows =
                    peer.address().is_v6() ? rowsV6() : rowsV4();
                return judgeCaller(rows, withoutScope(peer), withoutScope(serviceEnd), own,
                                   sessionOfProcess);
            }};
}

CallerCheck sameAccountCallers() {
    return {};
}

}  // namespace serve
