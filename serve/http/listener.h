// Accepts connections on the loopback addresses only, 127.0.0.1 and ::1,
// one port for both, and starts an HttpSession for each while the service
// has fewer than its cap of connections; beyond it a new connection is
// closed at once. A connection the service's caller check refuses is
// logged and answered 403 (HttpSession). When accepting fails (out of file
// descriptors, say) it pauses before the next try, 100 ms doubling up to
// 1 s, and logs once per episode, rather than trying again at once and
// spinning until clients leave.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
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

    // The pause before the next try after `failures` accept errors in a row (1, 2, ...).
    static std::chrono::milliseconds acceptPause(int failures);

private:
    struct Acceptor {
        explicit Acceptor(boost::asio::io_context& io) : socket(io), pause(io) {}
        boost::asio::ip::tcp::acceptor socket;
        boost::asio::steady_timer pause;
        int failures = 0;  // accept errors in a row
    };

    void acceptNext(Acceptor& acceptor);
    void acceptFailed(Acceptor& acceptor, const boost::system::error_code& error);
    // Whether the service's caller check admits the connection; logs a refusal.
    bool admits(const boost::asio::ip::tcp::socket& socket) const;

    boost::asio::io_context& m_io;
    std::vector<std::unique_ptr<Acceptor>> m_acceptors;
    Service* m_service = nullptr;
};

}  // namespace serve
