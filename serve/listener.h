// Accepts connections on the loopback addresses only, 127.0.0.1 and ::1,
// one port for both, and starts an HttpSession for each while the service
// has fewer than its cap of connections; beyond it a new connection is
// closed at once. A connection the service's caller check refuses is
// logged and answered 403 (HttpSession).
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <string>
#include <vector>

namespace serve {

struct Service;

class Listener {
public:
    explicit Listener(boost::asio::io_context& io);

    // Binds both loopback addresses on `port` (0: a free port, the same for
    // both), so that no other socket can listen there while this one does.
    // Returns the port bound, or 0 with a reason naming the address and port
    // in `error` (a port in use, or the socket call that failed), and
    // `portInUse` set when the port is taken. When ::1 is not available (no
    // IPv6 on this machine) 127.0.0.1 alone is used and `warning` says so.
    int bind(int port, std::string& error, std::string& warning, bool& portInUse);
    void start(Service& service);
    void stop();

private:
    void acceptNext(boost::asio::ip::tcp::acceptor& acceptor);
    // Whether the service's caller check admits the connection; logs a refusal.
    bool admits(const boost::asio::ip::tcp::socket& socket) const;

    boost::asio::io_context& m_io;
    std::vector<std::unique_ptr<boost::asio::ip::tcp::acceptor>> m_acceptors;
    Service* m_service = nullptr;
};

}  // namespace serve
