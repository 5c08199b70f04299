#include "serve/http/httpsession.h"

#include <algorithm>
#include <boost/beast/websocket.hpp>
#include <boost/json/serialize.hpp>
#include <iterator>
#include <sstream>

#include "serve/http/assets.h"
#include "serve/http/service.h"
#include "serve/http/websocketsession.h"
#include "serve/reader/sharedreaderjob.h"
#include "serve/runtime/accesslog.h"
#include "serve/runtime/serviceevents.h"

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
    return boost::json::serialize(
        boost::json::object{{"error", boost::json::object{{"message", message}}}});
}

// A refusal a page's script tells apart by its reason (client.js).
std::string errorBody(std::string_view message, std::string_view reason) {
    return boost::json::serialize(boost::json::object{
        {"error", boost::json::object{{"message", message}, {"reason", reason}}}});
}

// Whether the body's end is known: no Transfer-Encoding, or exactly one
// "chunked". Any other leaves unknown where the next request would begin.
bool bodyFramingKnown(const http::request<http::string_body>& request) {
    const auto codings = request.count(http::field::transfer_encoding);
    return codings == 0 ||
           (codings == 1 && beast::iequals(request[http::field::transfer_encoding], "chunked"));
}

}  // namespace

// clang-format off
const HttpSession::Route HttpSession::kRoutes[] = {
    // path            method            callers                          preflight  answer
    {"/",              http::verb::get,  Callers::AnyPage,                false,     &HttpSession::answerPage},
    {"/v1/client.js",  http::verb::get,  Callers::AnyPage,                false,     &HttpSession::answerClientScript},
    {"/v1/card",       http::verb::post, Callers::AllowedOrigin,          true,      &HttpSession::answerRead},
    {"/v1/status",     http::verb::get,  Callers::AllowedOriginOrOwnPage, true,      &HttpSession::answerStatus},
    {"/v1/events",     http::verb::get,  Callers::AllowedOrigin,          false,     &HttpSession::answerEvents},
    {"/v1/diagnostics", http::verb::get, Callers::OwnPage,                false,     &HttpSession::answerDiagnostics},
};
// clang-format on

HttpSession::HttpSession(Service& service, ConnectionSlot slot, boost::asio::ip::tcp::socket socket,
                         bool callerRefused)
    : m_service(service),
      m_slot(std::move(slot)),
      m_stream(std::move(socket)),
      // Room for one whole request and a little: what the parser does not
      // count (chunk extensions, trailers) cannot grow it further.
      m_buffer(service.limits.headerBytes + service.limits.bodyBytes + kBufferSlack),
      m_callerRefused(callerRefused) {}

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
    if (error == http::error::body_limit || error == http::error::buffer_overflow)
        return refuseMalformed(413);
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
    if (!bodyFramingKnown(request)) return refuseMalformed(400);
    m_started = std::chrono::steady_clock::now();
    m_version = request.version();
    m_keepAlive = request.keep_alive();
    const std::string_view target(request.target().data(), request.target().size());
    m_path = std::string(target.substr(0, target.find('?')));
    m_corsOrigin.reset();

    const auto found = std::find_if(std::begin(kRoutes), std::end(kRoutes),
                                    [&](const Route& route) { return route.path == m_path; });
    const Route* route = found == std::end(kRoutes) ? nullptr : found;
    // An unknown path of the API is refused to a caller the API would refuse.
    const Callers callers = route                        ? route->callers
                            : m_path.starts_with("/v1/") ? Callers::AllowedOrigin
                                                         : Callers::AnyPage;
    const http::verb method = request.method();
    const auto origin = request.count(http::field::origin) > 1
                            ? std::optional<std::string_view>("")
                            : header(request, http::field::origin);
    const bool ownPageGet =
        (callers == Callers::AllowedOriginOrOwnPage || callers == Callers::OwnPage) &&
        method == http::verb::get;
    const auto fetchSite = ownPageGet ? header(request, "Sec-Fetch-Site") : std::nullopt;
    const bool originAllowed = callers == Callers::OwnPage
                                   ? m_service.policy.allowsOwn(origin, fetchSite)
                                   : m_service.policy.allows(origin, fetchSite);
    m_loggedOrigin = !origin ? "-" : originAllowed ? std::string(*origin) : "other";
    // Only a caller the API serves keeps its connection: any other page gets
    // its answer and the connection closes, so that pages elsewhere cannot
    // hold the service's connections from the one it serves.
    if (!originAllowed) m_keepAlive = false;

    // A program of another session or account (callersession.h) is told
    // so, whatever it asks; readable by an allowed page, so that it can say why.
    if (m_callerRefused) {
        m_keepAlive = false;
        m_corsOrigin = OriginPolicy::refusalCorsOrigin(origin);
        if (m_service.callerCheck.scope == CallerScope::Account)
            return answer(403, errorBody("this service answers only programs of the account "
                                         "it runs as",
                                         "other_user"));
        return answer(403, errorBody("this service answers only programs of the Windows "
                                     "session it runs in",
                                     "other_session"));
    }

    // Who calls comes first: nothing below runs for a refused Host.
    const auto host = header(request, http::field::host);
    if (request.count(http::field::host) != 1 || !hostAllowed(*host, m_service.listenPort))
        return answer(403,
                      errorBody("this service answers only to 127.0.0.1, [::1] and localhost"));
    if (callers != Callers::AnyPage) {
        if (!originAllowed) {
            // Readable by the refused page, so that it can tell its user to
            // have the site allowed rather than that the service is not
            // running; the connection still closes after it.
            m_corsOrigin = OriginPolicy::refusalCorsOrigin(origin);
            if (m_service.events) m_service.events->originRefused();
            return answer(403, errorBody("this origin may not use the reader"));
        }
        if (origin) m_corsOrigin = m_service.policy.corsOrigin(origin);
    }
    if (!route) return answer(404, errorBody("not found"));
    if (method == http::verb::options && callers != Callers::AnyPage)
        return answerPreflight(*route, request);
    if (method != route->method) return answer(405, errorBody("method not allowed"));
    (this->*route->answer)(request);
}

void HttpSession::answerPage(Request&) {
    answer(200, std::string(indexPage()), "text/html; charset=utf-8");
}

void HttpSession::answerClientScript(Request&) {
    answer(200, std::string(clientScript()), "text/javascript; charset=utf-8");
}

void HttpSession::answerPreflight(const Route& route, const Request& request) {
    const auto wanted = header(request, http::field::access_control_request_method);
    if (!m_corsOrigin || !route.preflight || !wanted || *wanted != http::to_string(route.method))
        return answer(403, errorBody("preflight refused"));
    Response response{http::status::no_content, m_version};
    response.set(http::field::access_control_allow_methods, "GET, POST");
    response.set(http::field::access_control_allow_headers, "Content-Type");
    response.set(http::field::access_control_max_age, "600");
    const auto privateNetwork = request.find("Access-Control-Request-Private-Network");
    if (privateNetwork != request.end() && privateNetwork->value() == "true")
        response.set("Access-Control-Allow-Private-Network", "true");
    send(std::move(response));
}

void HttpSession::answerEvents(Request& request) {
    if (!beast::websocket::is_upgrade(request))
        return answer(426, errorBody("a WebSocket upgrade is needed"));
    // The WebSocket session holds the connection (and its slot) now, and
    // logs the handshake with the status it answers.
    // The request as received, and what the client sent after it.
    std::ostringstream received;
    received << request;
    std::string bytes = received.str();
    const auto following = m_buffer.data();
    bytes.append(static_cast<const char*>(following.data()), following.size());
    std::make_shared<WebSocketSession>(m_service, std::move(m_slot), m_stream.release_socket())
        ->start(std::move(bytes), m_loggedOrigin, m_started);
}

void HttpSession::answerRead(Request&) {
    answerShared(m_service.cardReads);
}

void HttpSession::answerStatus(Request&) {
    answerShared(m_service.statusSearches);
}

void HttpSession::answerDiagnostics(Request&) {
    answerShared(m_service.diagnostics);
}

void HttpSession::answerShared(SharedReaderJob& job) {
    const bool joined = job.join([self = shared_from_this()](const JobAnswer& result) {
        self->answer(result.status, result.body);
    });
    if (!joined) answer(503, errorBody("the reader is busy; try again", "busy"));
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
    if (m_corsOrigin) {
        response.set(http::field::access_control_allow_origin, *m_corsOrigin);
        // A page may read when to ask again after a 503.
        if (response.count(http::field::retry_after) != 0)
            response.set(http::field::access_control_expose_headers, "Retry-After");
    }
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
