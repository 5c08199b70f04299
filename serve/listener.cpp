#include "serve/listener.h"

#include <boost/asio/ip/v6_only.hpp>

#include "serve/httpsession.h"
#include "serve/service.h"

namespace serve {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

std::unique_ptr<tcp::acceptor> openAcceptor(net::io_context& io, const tcp::endpoint& endpoint,
                                            boost::system::error_code& error) {
    auto acceptor = std::make_unique<tcp::acceptor>(io);
    acceptor->open(endpoint.protocol(), error);
    if (error) return nullptr;
    if (endpoint.address().is_v6()) acceptor->set_option(net::ip::v6_only(true), error);
    acceptor->set_option(net::socket_base::reuse_address(true), error);
    acceptor->bind(endpoint, error);
    if (!error) acceptor->listen(net::socket_base::max_listen_connections, error);
    if (error) return nullptr;
    return acceptor;
}

}  // namespace

Listener::Listener(net::io_context& io) : m_io(io) {}

int Listener::bind(int port, std::string& error, std::string& warning) {
    // With port 0 the IPv6 port taken must match the IPv4 one; another
    // program may hold it, so a few tries.
    for (int attempt = 0; attempt < 10; ++attempt) {
        m_acceptors.clear();
        boost::system::error_code code;
        auto v4 = openAcceptor(
            m_io, {net::ip::address_v4::loopback(), static_cast<unsigned short>(port)}, code);
        if (!v4) {
            error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + code.message();
            return 0;
        }
        const int bound = v4->local_endpoint().port();
        auto v6 = openAcceptor(
            m_io, {net::ip::address_v6::loopback(), static_cast<unsigned short>(bound)}, code);
        m_acceptors.push_back(std::move(v4));
        if (v6) {
            m_acceptors.push_back(std::move(v6));
            return bound;
        }
        if (code == net::error::address_family_not_supported ||
            code == boost::system::errc::address_not_available) {
            warning = "::1 is not available (" + code.message() + "); listening on 127.0.0.1 only";
            return bound;
        }
        if (port != 0) {
            error = "cannot listen on [::1]:" + std::to_string(port) + ": " + code.message();
            return 0;
        }
    }
    error = "cannot find one free port on both 127.0.0.1 and ::1";
    return 0;
}

void Listener::start(Service& service) {
    m_service = &service;
    for (auto& acceptor : m_acceptors) acceptNext(*acceptor);
}

void Listener::stop() {
    for (auto& acceptor : m_acceptors) {
        boost::system::error_code ignored;
        acceptor->close(ignored);
    }
}

void Listener::acceptNext(tcp::acceptor& acceptor) {
    acceptor.async_accept([this, &acceptor](boost::system::error_code error, tcp::socket socket) {
        if (error == net::error::operation_aborted) return;
        if (!error) {
            if (*m_service->connections >= m_service->limits.maxConnections) {
                boost::system::error_code ignored;
                socket.close(ignored);
            } else {
                ++*m_service->connections;
                boost::system::error_code ignored;
                socket.set_option(tcp::no_delay(true), ignored);
                std::make_shared<HttpSession>(*m_service, std::move(socket))->start();
            }
        }
        acceptNext(acceptor);
    });
}

}  // namespace serve
