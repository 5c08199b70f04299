#include "serve/http/listener.h"

#include <algorithm>
#include <boost/asio/ip/v6_only.hpp>

#include "serve/access/portholder.h"
#include "serve/http/connectionslot.h"
#include "serve/http/httpsession.h"
#include "serve/http/service.h"
#include "serve/runtime/log.h"
#include "serve/runtime/serviceevents.h"

namespace serve {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

#ifdef _WIN32
// Windows lets a later socket that asks for address reuse bind a port in use
// (and take connections meant for this one) unless this one has it exclusively.
using AddressOption = net::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
constexpr const char* kAddressOptionName = "SO_EXCLUSIVEADDRUSE";
#else
// Lets a restarted service bind while connections of the last one are in
// TIME_WAIT; on these systems it never lets a second socket listen on a port
// in use.
using AddressOption = net::socket_base::reuse_address;
constexpr const char* kAddressOptionName = "SO_REUSEADDR";
#endif

// Opens, sets the options, binds and listens. On failure nullptr, with
// `step` naming the call that failed ("" for the bind).
template <typename Acceptor>
std::unique_ptr<Acceptor> openAcceptor(net::io_context& io, const tcp::endpoint& endpoint,
                                       boost::system::error_code& error, std::string& step) {
    auto made = std::make_unique<Acceptor>(io);
    tcp::acceptor* acceptor = &made->socket;
    step = "open";
    acceptor->open(endpoint.protocol(), error);
    if (!error && endpoint.address().is_v6()) {
        step = "IPV6_V6ONLY";
        acceptor->set_option(net::ip::v6_only(true), error);
    }
    if (!error) {
        step = kAddressOptionName;
        acceptor->set_option(AddressOption(true), error);
    }
    if (!error) {
        step = "";
        acceptor->bind(endpoint, error);
    }
    if (!error) {
        step = "listen";
        acceptor->listen(net::socket_base::max_listen_connections, error);
    }
    if (error) return nullptr;
    return made;
}

// "cannot listen on 127.0.0.1:17890: Address already in use", with the step
// that failed when it is not the bind, and who holds the port when the
// system tells ("...: Address already in use, held by ...").
std::string listenError(const std::string& address, int port, const std::string& step,
                        const boost::system::error_code& error) {
    std::string text = "cannot listen on " + address + ":" + std::to_string(port) + ": " +
                       (step.empty() ? "" : step + ": ") + error.message();
    if (step.empty() && error == net::error::address_in_use) {
        const std::string bare =
            address.front() == '[' ? address.substr(1, address.size() - 2) : address;
        if (const auto holder =
                portHolderText(net::ip::make_address(bare), static_cast<unsigned short>(port)))
            text += ", " + *holder;
    }
    return text;
}

// Whether a bind failed because another socket holds the address (on
// Windows, one that holds it exclusively may answer "access denied").
bool takenAddress(const std::string& step, const boost::system::error_code& code) {
    return step.empty() &&
           (code == net::error::address_in_use || code == net::error::access_denied);
}

}  // namespace

Listener::Listener(net::io_context& io) : m_io(io) {}

int Listener::bind(int port, std::string& error, std::string& warning, bool& portInUse) {
    portInUse = false;
    // With port 0 the IPv6 port taken must match the IPv4 one; another
    // program may hold it, so a few tries.
    for (int attempt = 0; attempt < 10; ++attempt) {
        m_acceptors.clear();
        boost::system::error_code code;
        std::string step;
        auto v4 = openAcceptor<Acceptor>(
            m_io, {net::ip::address_v4::loopback(), static_cast<unsigned short>(port)}, code, step);
        if (!v4) {
            error = listenError("127.0.0.1", port, step, code);
            portInUse = takenAddress(step, code);
            return 0;
        }
        const int bound = v4->socket.local_endpoint().port();
        auto v6 = openAcceptor<Acceptor>(
            m_io, {net::ip::address_v6::loopback(), static_cast<unsigned short>(bound)}, code,
            step);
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
        if (port != 0 || !step.empty()) {
            error = listenError("[::1]", bound, step, code);
            portInUse = takenAddress(step, code);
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
        acceptor->socket.close(ignored);
        acceptor->pause.cancel();
    }
}

bool Listener::admits(const tcp::socket& socket) const {
    if (!m_service->callerCheck) return true;
    boost::system::error_code peerError, localError;
    const tcp::endpoint peer = socket.remote_endpoint(peerError);
    const tcp::endpoint local = socket.local_endpoint(localError);
    CallerVerdict verdict;
    if (peerError || localError)
        verdict.refusal = "the connection's ends cannot be told";
    else
        verdict = m_service->callerCheck.judge(peer, local);
    if (!verdict.allowed) {
        writeLog(callerRefusalLogText(verdict, m_service->callerCheck.scope,
                                      m_service->callerCheck.own));
        if (m_service->events) m_service->events->sessionRefused();
    }
    return verdict.allowed;
}

std::chrono::milliseconds Listener::acceptPause(int failures) {
    std::chrono::milliseconds pause{100};
    for (int i = 1; i < failures && pause < std::chrono::seconds(1); ++i) pause *= 2;
    return std::min<std::chrono::milliseconds>(pause, std::chrono::seconds(1));
}

void Listener::acceptNext(Acceptor& acceptor) {
    acceptor.socket.async_accept(
        [this, &acceptor](boost::system::error_code error, tcp::socket socket) {
            if (error == net::error::operation_aborted) return;
            if (error) return acceptFailed(acceptor, error);
            if (acceptor.failures > 0) {
                writeLog("accepting connections again after " + std::to_string(acceptor.failures) +
                         " failed tries");
                acceptor.failures = 0;
            }
            boost::system::error_code ignored;
            if (*m_service->connections >= m_service->limits.maxConnections) {
                socket.close(ignored);
            } else {
                socket.set_option(tcp::no_delay(true), ignored);  // a mere speed-up
                const bool admitted = admits(socket);
                std::make_shared<HttpSession>(*m_service, ConnectionSlot(m_service->connections),
                                              std::move(socket), !admitted)
                    ->start();
            }
            acceptNext(acceptor);
        });
}

void Listener::acceptFailed(Acceptor& acceptor, const boost::system::error_code& error) {
    // Out of descriptors (EMFILE, ENFILE, WSAEMFILE, WSAENOBUFS) the next
    // accept fails at once as long as clients hold theirs: wait instead.
    ++acceptor.failures;
    const std::chrono::milliseconds pause = acceptPause(acceptor.failures);
    if (acceptor.failures == 1)
        writeLog("cannot accept a connection: " + error.message() +
                 "; trying again after a pause (100 ms, growing to 1 s)");
    acceptor.pause.expires_after(pause);
    acceptor.pause.async_wait([this, &acceptor](const boost::system::error_code& waited) {
        if (waited == net::error::operation_aborted || !acceptor.socket.is_open()) return;
        acceptNext(acceptor);
    });
}

}  // namespace serve
