// One HTTP connection: reads requests one after another (keep-alive), checks
// who calls before anything else, answers each, and hands a WebSocket
// upgrade on /v1/events to a WebSocketSession. Malformed, oversize and slow
// requests end the connection after a 4xx answer (or, for a client that
// never finishes its request, at the timeout). Lives on the I/O thread.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace serve {

struct Service;

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(Service& service, boost::asio::ip::tcp::socket socket);
    ~HttpSession();
    void start();

private:
    using Request = boost::beast::http::request<boost::beast::http::string_body>;
    using Response = boost::beast::http::response<boost::beast::http::string_body>;

    void readRequest();
    void onRead(boost::beast::error_code error);
    void handle(Request request);
    void answerRead();
    void answerStatus();
    void answer(int status, std::string body,
                std::string_view contentType = "application/json; charset=utf-8");
    void send(Response response);
    void refuseMalformed(int status);
    void close();

    Service& m_service;
    std::shared_ptr<int> m_connections;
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
    bool m_counted = true;
};

}  // namespace serve
