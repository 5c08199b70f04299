// Who holds a loopback port the service could not listen on, for the error
// that tells it, e.g. "held by idcard-serve (process 4242) of account alice
// (1001)", so that a clerk or IT sees who squats the port rather than a
// bare "Address already in use".
#pragma once

#include <boost/asio/ip/address.hpp>
#include <optional>
#include <string>

namespace serve {

// Linux: the owner of the socket listening on `address`:`port` (or on every
// address at `port`), and its program and process where this process may
// see them (its own account's, or any as root). nullopt when the system
// does not tell (no such listener; on Windows, which gives no owner here).
std::optional<std::string> portHolderText(const boost::asio::ip::address& address,
                                          unsigned short port);

}  // namespace serve
