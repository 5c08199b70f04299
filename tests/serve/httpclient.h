// A plain HTTP and WebSocket client for the service on loopback (Boost.Beast,
// synchronous), and raw bytes for requests no client library would send.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace servetest {

struct Reply {
    int status = 0;                              // 0: no answer (connection closed or failed)
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    std::string header(const std::string& name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? "" : found->second;
    }
};

using Headers = std::map<std::string, std::string>;

// One request on a new connection to 127.0.0.1:port. Host is
// "127.0.0.1:PORT" unless `headers` sets it ("" leaves it out).
Reply request(int port, const std::string& method, const std::string& target,
              const Headers& headers = {}, const std::string& body = "");

// Sends `bytes` as is and returns the raw answer, read until the server
// closes the connection or `timeoutMs` passes.
std::string rawExchange(int port, const std::string& bytes, int timeoutMs = 5000);

// Sends `bytes` as is and returns the raw text of the first answer, read to
// its end (the service always sends Content-Length), or what came before the
// server closed the connection or `timeoutMs` passed.
std::string rawAnswer(int port, const std::string& bytes, int timeoutMs = 5000);

// The status code of a raw answer ("HTTP/1.1 400 ..."), 0 when none.
int rawStatus(const std::string& answer);

class EventClient {
public:
    // Opens /v1/events with `origin`; ok() false (and the handshake's HTTP
    // status in refusedStatus()) when refused.
    EventClient(int port, const std::optional<std::string>& origin);
    bool ok() const { return m_ok; }
    int refusedStatus() const { return m_refusedStatus; }
    // The next event's text; "" when the connection ends first, or when
    // none comes within `timeout` (the connection is closed then).
    std::string next(std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    boost::asio::io_context m_io;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> m_socket{m_io};
    bool m_ok = false;
    int m_refusedStatus = 0;
};

}  // namespace servetest
