#include "httpclient.h"

#include <poll.h>

#include <boost/asio/connect.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <cstdlib>

namespace servetest {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

tcp::endpoint loopback(int port) {
    return {net::ip::address_v4::loopback(), static_cast<unsigned short>(port)};
}

// Whether `text` holds a whole answer: its head and Content-Length bytes of body.
bool wholeAnswer(const std::string& text) {
    const auto headEnd = text.find("\r\n\r\n");
    if (headEnd == std::string::npos) return false;
    std::string head = text.substr(0, headEnd);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto field = head.find("\r\ncontent-length:");
    const std::size_t length =
        field == std::string::npos ? 0 : std::strtoul(head.c_str() + field + 17, nullptr, 10);
    return text.size() >= headEnd + 4 + length;
}

// Sends `bytes` and reads until `done(answer so far)`, the server closes the
// connection or `timeoutMs` passes.
template <typename Done>
std::string exchange(int port, const std::string& bytes, int timeoutMs, Done done) {
    net::io_context io;
    tcp::socket socket(io);
    beast::error_code error;
    socket.connect(loopback(port), error);
    if (error) return "";
    net::write(socket, net::buffer(bytes), error);
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done(answer)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd ready{socket.native_handle(), POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
        char chunk[4096];
        const std::size_t count = socket.read_some(net::buffer(chunk), error);
        if (error) break;
        answer.append(chunk, count);
    }
    return answer;
}

}  // namespace

Reply request(int port, const std::string& method, const std::string& target,
              const Headers& headers, const std::string& body) {
    net::io_context io;
    tcp::socket socket(io);
    beast::error_code error;
    socket.connect(loopback(port), error);
    if (error) return {};
    http::request<http::string_body> req{http::string_to_verb(method), target, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    for (const auto& [name, value] : headers) {
        if (value.empty() && name == "Host")
            req.erase(http::field::host);
        else
            req.set(name, value);
    }
    req.body() = body;
    if (!body.empty() || method == "POST") req.prepare_payload();
    http::write(socket, req, error);
    if (error) return {};
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(16 * 1024 * 1024);
    http::read(socket, buffer, parser, error);
    if (error) return {};
    Reply reply;
    const auto& res = parser.get();
    reply.status = static_cast<int>(res.result_int());
    for (const auto& field : res) {
        std::string name(field.name_string());
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        reply.headers[name] = std::string(field.value());
    }
    reply.body = res.body();
    return reply;
}

std::string rawExchange(int port, const std::string& bytes, int timeoutMs) {
    return exchange(port, bytes, timeoutMs, [](const std::string&) { return false; });
}

std::string rawAnswer(int port, const std::string& bytes, int timeoutMs) {
    return exchange(port, bytes, timeoutMs, wholeAnswer);
}

int rawStatus(const std::string& answer) {
    if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12) return 0;
    return std::atoi(answer.substr(9, 3).c_str());
}

EventClient::EventClient(int port, const std::optional<std::string>& origin) {
    beast::error_code error;
    m_socket.next_layer().connect(loopback(port), error);
    if (error) return;
    m_socket.set_option(
        beast::websocket::stream_base::decorator([origin](beast::websocket::request_type& req) {
            if (origin) req.set(http::field::origin, *origin);
        }));
    beast::websocket::response_type response;
    m_socket.handshake(response, "127.0.0.1:" + std::to_string(port), "/v1/events", error);
    if (error) {
        m_refusedStatus = static_cast<int>(response.result_int());
        return;
    }
    m_ok = true;
}

std::string EventClient::next(std::chrono::milliseconds timeout) {
    beast::flat_buffer buffer;
    std::optional<beast::error_code> result;
    m_socket.async_read(buffer,
                        [&result](beast::error_code error, std::size_t) { result = error; });
    m_io.restart();
    m_io.run_for(timeout);
    if (!result) {  // nothing in time: give up the read, and the connection with it
        m_socket.next_layer().close();
        m_io.restart();
        m_io.run();
        return "";
    }
    if (*result) return "";
    return beast::buffers_to_string(buffer.data());
}

}  // namespace servetest
