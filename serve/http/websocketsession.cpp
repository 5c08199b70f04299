#include "serve/http/websocketsession.h"

#include "serve/http/service.h"
#include "serve/reader/cardpoller.h"
#include "serve/runtime/accesslog.h"

namespace serve {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

WebSocketSession::WebSocketSession(Service& service, ConnectionSlot slot,
                                   boost::asio::ip::tcp::socket socket)
    : m_service(service), m_slot(std::move(slot)), m_socket(std::move(socket)) {}

void WebSocketSession::start(std::string received, std::string loggedOrigin,
                             std::chrono::steady_clock::time_point started) {
    beast::get_lowest_layer(m_socket).expires_never();
    websocket::stream_base::timeout timeouts =
        websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.handshake_timeout = std::chrono::seconds(m_service.limits.timeoutSeconds);
    m_socket.set_option(timeouts);
    m_socket.read_message_max(1024);
    m_socket.text(true);
    // Called with the handshake's answer, whatever it is, as it leaves.
    m_socket.set_option(websocket::stream_base::decorator(
        [loggedOrigin = std::move(loggedOrigin), started](websocket::response_type& response) {
            writeAccessLog(loggedOrigin, "/v1/events", static_cast<int>(response.result_int()),
                           started);
        }));
    // The stream reads the request again from `received` (it copies the
    // bytes before this returns) and keeps what follows it for the frames.
    m_socket.async_accept(boost::asio::buffer(received),
                          [self = shared_from_this()](beast::error_code error) {
                              if (error) return self->stop();
                              std::weak_ptr<WebSocketSession> weak = self;
                              self->m_ticket = self->m_service.poller.subscribe(
                                  [weak](const std::shared_ptr<const std::string>& event) {
                                      if (const auto session = weak.lock()) session->push(event);
                                  });
                              self->readNext();
                          });
}

void WebSocketSession::readNext() {
    m_socket.async_read(m_buffer,
                        [self = shared_from_this()](beast::error_code error, std::size_t) {
                            if (error) return self->stop();
                            self->m_buffer.consume(self->m_buffer.size());
                            self->readNext();
                        });
}

void WebSocketSession::push(const std::shared_ptr<const std::string>& event) {
    if (m_stopped) return;
    if (m_outbox.size() >= m_service.limits.webSocketBacklog) {
        stop();
        beast::get_lowest_layer(m_socket).close();
        return;
    }
    m_outbox.push_back(event);
    if (!m_writing) writeNext();
}

void WebSocketSession::writeNext() {
    if (m_outbox.empty() || m_stopped) {
        m_writing = false;
        return;
    }
    m_writing = true;
    m_socket.async_write(boost::asio::buffer(*m_outbox.front()),
                         [self = shared_from_this()](beast::error_code error, std::size_t) {
                             if (error) return self->stop();
                             self->m_outbox.pop_front();
                             self->writeNext();
                         });
}

void WebSocketSession::stop() {
    if (m_stopped) return;
    m_stopped = true;
    if (m_ticket != 0) m_service.poller.unsubscribe(m_ticket);
    m_ticket = 0;
}

}  // namespace serve
