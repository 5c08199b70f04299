#include "serve/httpsession.h"

#include <boost/asio/post.hpp>
#include <boost/beast/websocket.hpp>

#include "abi/ports.h"
#include "serve/accesslog.h"
#include "serve/assets.h"
#include "serve/cardobject.h"
#include "serve/service.h"
#include "serve/websocketsession.h"

namespace serve {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

template <typename Key>
std::optional<std::string_view> header(const http::request<http::string_body>& request, Key field) {
    const auto found = request.find(field);
    if (found == request.end()) return std::nullopt;
    return std::string_view(found->value().data(), found->value().size());
}

std::string errorBody(std::string_view message) {
    return "{\"error\":{\"message\":\"" + std::string(message) + "\"}}";
}

}  // namespace

HttpSession::HttpSession(Service& service, boost::asio::ip::tcp::socket socket)
    : m_service(service), m_connections(service.connections), m_stream(std::move(socket)) {}

HttpSession::~HttpSession() {
    if (m_counted) --*m_connections;
}

void HttpSession::start() {
    readRequest();
}

void HttpSession::readRequest() {
    m_parser.emplace();
    m_parser->header_limit(static_cast<std::uint32_t>(m_service.limits.headerBytes));
    m_parser->body_limit(m_service.limits.bodyBytes);
    m_stream.expires_after(std::chrono::seconds(m_service.limits.timeoutSeconds));
    http::async_read(
        m_stream, m_buffer, *m_parser,
        [self = shared_from_this()](beast::error_code error, std::size_t) { self->onRead(error); });
}

void HttpSession::onRead(beast::error_code error) {
    if (!error) return handle(m_parser->release());
    if (error == http::error::header_limit) return refuseMalformed(431);
    if (error == http::error::body_limit) return refuseMalformed(413);
    if (error.category() == http::make_error_code(http::error::bad_method).category() &&
        error != http::error::end_of_stream && error != http::error::partial_message)
        return refuseMalformed(400);
    // End of stream, a connection reset, or a client too slow to finish
    // its request (the timeout has closed the socket): nothing to answer.
    close();
}

void HttpSession::refuseMalformed(int status) {
    m_started = std::chrono::steady_clock::now();
    m_path = "other";
    m_loggedOrigin = "-";
    m_corsOrigin.reset();
    m_keepAlive = false;
    answer(status, errorBody(status == 431   ? "request headers too large"
                             : status == 413 ? "request body too large"
                                             : "malformed request"));
}

void HttpSession::handle(Request request) {
    m_started = std::chrono::steady_clock::now();
    m_version = request.version();
    m_keepAlive = request.keep_alive();
    const std::string_view target(request.target().data(), request.target().size());
    m_path = std::string(target.substr(0, target.find('?')));
    m_corsOrigin.reset();

    const auto origin = request.count(http::field::origin) > 1
                            ? std::optional<std::string_view>("")
                            : header(request, http::field::origin);
    const auto fetchSite = header(request, "Sec-Fetch-Site");
    const bool originAllowed = m_service.policy.allows(origin, fetchSite);
    m_loggedOrigin = !origin ? "-" : originAllowed ? std::string(*origin) : "other";

    // Who calls comes first: nothing below runs for a refused Host.
    const auto host = header(request, http::field::host);
    if (request.count(http::field::host) != 1 || !hostAllowed(*host, m_service.listenPort))
        return answer(403,
                      errorBody("this service answers only to 127.0.0.1, [::1] and localhost"));

    const http::verb method = request.method();
    if (m_path == "/") {
        if (method != http::verb::get) return answer(405, errorBody("method not allowed"));
        return answer(200, std::string(indexPage()), "text/html; charset=utf-8");
    }
    if (m_path == "/v1/client.js") {
        // A script any page may include: it holds no data and touches nothing.
        if (method != http::verb::get) return answer(405, errorBody("method not allowed"));
        return answer(200, std::string(clientScript()), "text/javascript; charset=utf-8");
    }
    if (!m_path.starts_with("/v1/")) return answer(404, errorBody("not found"));

    if (!originAllowed) return answer(403, errorBody("this origin may not use the reader"));
    if (origin) m_corsOrigin = m_service.policy.corsOrigin(origin);

    const bool known = m_path == "/v1/card" || m_path == "/v1/status" || m_path == "/v1/events";
    if (!known) return answer(404, errorBody("not found"));

    if (method == http::verb::options) {
        const auto wanted = header(request, http::field::access_control_request_method);
        if (!origin || !wanted || m_path == "/v1/events" ||
            *wanted != (m_path == "/v1/card" ? "POST" : "GET"))
            return answer(403, errorBody("preflight refused"));
        Response response{http::status::no_content, m_version};
        response.set(http::field::access_control_allow_methods, "GET, POST");
        response.set(http::field::access_control_allow_headers, "Content-Type");
        response.set(http::field::access_control_max_age, "600");
        const auto privateNetwork = request.find("Access-Control-Request-Private-Network");
        if (privateNetwork != request.end() && privateNetwork->value() == "true")
            response.set("Access-Control-Allow-Private-Network", "true");
        return send(std::move(response));
    }

    if (m_path == "/v1/events") {
        if (method != http::verb::get || !beast::websocket::is_upgrade(request))
            return answer(426, errorBody("a WebSocket upgrade is needed"));
        writeAccessLog(m_loggedOrigin, m_path, 101, m_started);
        m_counted = false;  // the WebSocket session holds the connection now
        std::make_shared<WebSocketSession>(m_service, m_stream.release_socket())
            ->start(std::move(request));
        return;
    }
    if (m_path == "/v1/card") {
        if (method != http::verb::post) return answer(405, errorBody("method not allowed"));
        return answerRead();
    }
    if (method != http::verb::get) return answer(405, errorBody("method not allowed"));
    answerStatus();
}

void HttpSession::answerRead() {
    Service& service = m_service;
    const bool queued = service.worker.submit([&service, self = shared_from_this()]() mutable {
        const auto outcome = reader::RunReadSteps(service.library, service.readerPort,
                                                  [&service] { return service.baud; });
        ReadAnswer result = readAnswer(outcome);
        boost::asio::post(service.io,
                          [self = std::move(self), result = std::move(result)]() mutable {
                              self->answer(result.ok ? 200 : 502, std::move(result.json));
                          });
    });
    if (!queued) answer(503, errorBody("the reader is busy; try again"));
}

void HttpSession::answerStatus() {
    Service& service = m_service;
    const bool queued = service.worker.submit([&service, self = shared_from_this()]() mutable {
        const auto search = reader::SearchCard(service.library, service.readerPort,
                                               [&service] { return service.baud; });
        std::string json = "{\"version\":\"" + serviceVersion() + "\",\"port\":\"" +
                           cabi::portName(service.readerPort) +
                           "\",\"baud\":" + std::to_string(service.baud) + ",\"card_present\":";
        if (search.failure)
            json += "null,\"error\":" + stepFailureJson(*search.failure);
        else
            json += search.present ? "true" : "false";
        json += '}';
        boost::asio::post(service.io, [self = std::move(self), json = std::move(json)]() mutable {
            self->answer(200, std::move(json));
        });
    });
    if (!queued) answer(503, errorBody("the reader is busy; try again"));
}

void HttpSession::answer(int status, std::string body, std::string_view contentType) {
    Response response{static_cast<http::status>(status), m_version};
    response.set(http::field::content_type, contentType);
    response.body() = std::move(body);
    if (status == 503) response.set(http::field::retry_after, "1");
    send(std::move(response));
}

void HttpSession::send(Response response) {
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    if (m_path == "/") {
        response.set("X-Frame-Options", "DENY");
        response.set(
            "Content-Security-Policy",
            "default-src 'none'; script-src 'self' 'unsafe-inline'; style-src 'unsafe-inline'; "
            "connect-src 'self'; img-src data:; frame-ancestors 'none'");
    }
    if (m_path.starts_with("/v1/")) response.set(http::field::vary, "Origin");
    if (m_corsOrigin) response.set(http::field::access_control_allow_origin, *m_corsOrigin);
    response.keep_alive(m_keepAlive);
    response.prepare_payload();

    const int status = static_cast<int>(response.result_int());
    // Logged as the answer leaves: the duration is the time to answer.
    writeAccessLog(m_loggedOrigin, m_path, status, m_started);
    auto shared = std::make_shared<Response>(std::move(response));
    m_stream.expires_after(std::chrono::seconds(m_service.limits.timeoutSeconds));
    http::async_write(m_stream, *shared,
                      [self = shared_from_this(), shared](beast::error_code error, std::size_t) {
                          if (error || !self->m_keepAlive) return self->close();
                          self->readRequest();
                      });
}

void HttpSession::close() {
    beast::error_code ignored;
    m_stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    m_stream.close();
}

}  // namespace serve
