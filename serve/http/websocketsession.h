// One WebSocket client of /v1/events, admitted by HttpSession after the
// Host and Origin checks. Listens to the card poller while open; events go
// out in order, and a client that lets too many pile up is disconnected.
// What the client sends is read (pings, close) and otherwise ignored. The
// handshake is logged with the status it is answered: 101, or 400 or 426
// when it breaks the WebSocket rules.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include "serve/http/connectionslot.h"

namespace serve {

struct Service;

class WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
public:
    // Holds the connection's `slot` until destroyed.
    WebSocketSession(Service& service, ConnectionSlot slot, boost::asio::ip::tcp::socket socket);
    // `received` is what the connection has received so far: the upgrade
    // request, and any bytes the client sent after it (a first frame in the
    // same packet). `loggedOrigin` and `started` are the access log's for the
    // upgrade request.
    void start(std::string received, std::string loggedOrigin,
               std::chrono::steady_clock::time_point started);

private:
    void readNext();
    void push(const std::shared_ptr<const std::string>& event);
    void writeNext();
    void stop();

    Service& m_service;
    ConnectionSlot m_slot;
    boost::beast::websocket::stream<boost::beast::tcp_stream> m_socket;
    boost::beast::flat_buffer m_buffer;
    std::deque<std::shared_ptr<const std::string>> m_outbox;
    int m_ticket = 0;
    bool m_writing = false;
    bool m_stopped = false;
};

}  // namespace serve
