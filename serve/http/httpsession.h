// One HTTP connection: reads requests one after another (keep-alive), checks
// who calls before anything else, answers each by its route, and hands a
// WebSocket upgrade on /v1/events to a WebSocketSession. Malformed,
// oversize and slow requests end the connection after a 4xx answer (or, for
// a client that never finishes its request, at the timeout); so does every
// answer to a caller the API does not serve. A connection from a process
// the service does not answer (another session's, callersession.h) gets
// 403 to its request, whatever it asks, and is closed. Lives on the I/O
// thread.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "serve/http/connectionslot.h"

namespace serve {

struct Service;
class SharedReaderJob;

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    // `callerRefused`: the caller check refused the connection's process.
    HttpSession(Service& service, ConnectionSlot slot, boost::asio::ip::tcp::socket socket,
                bool callerRefused = false);
    void start();

private:
    using Request = boost::beast::http::request<boost::beast::http::string_body>;
    using Response = boost::beast::http::response<boost::beast::http::string_body>;

    // Who may call a route. The Host header is checked first, for every request.
    enum class Callers {
        AnyPage,        // static content that holds no data and touches nothing
        AllowedOrigin,  // an Origin on the list or the service's own
        // ... or a browser's same-origin GET without Origin, which only the
        // service's own page can send (Sec-Fetch-Site)
        AllowedOriginOrOwnPage,
        OwnPage,  // the service's own origin, or its page's same-origin GET
    };
    struct Route {
        std::string_view path;
        boost::beast::http::verb method;  // the one it answers; others get 405
        Callers callers;
        bool preflight;  // answers a CORS preflight (OPTIONS) for `method`
        void (HttpSession::*answer)(Request& request);
    };
    static const Route kRoutes[];

    void readRequest();
    void onRead(boost::beast::error_code error);
    void handle(Request request);
    void answerPage(Request& request);
    void answerClientScript(Request& request);
    void answerRead(Request& request);
    void answerStatus(Request& request);
    void answerDiagnostics(Request& request);
    void answerEvents(Request& request);
    void answerPreflight(const Route& route, const Request& request);
    void answerShared(SharedReaderJob& job);
    void answer(int status, std::string body,
                std::string_view contentType = "application/json; charset=utf-8");
    void send(Response response);
    void refuseMalformed(int status);
    void close();

    // What the read buffer holds beyond the header and body limits: the
    // chunked framing of a body within its limit.
    static constexpr std::size_t kBufferSlack = 1024;

    Service& m_service;
    ConnectionSlot m_slot;  // handed on with the socket on a WebSocket upgrade
    boost::beast::tcp_stream m_stream;
    boost::beast::flat_buffer m_buffer;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> m_parser;
    // The request being answered.
    std::chrono::steady_clock::time_point m_started;
    std::string m_path;
    std::string m_loggedOrigin = "-";
    std::optional<std::string> m_corsOrigin;
    bool m_keepAlive = false;
    unsigned m_version = 11;
    const bool m_callerRefused;
};

}  // namespace serve
