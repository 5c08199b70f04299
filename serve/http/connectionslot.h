// One of the service's connections, counted from accept to close: the
// session holding the socket holds the slot (an HTTP session, then the
// WebSocket session it hands the socket to), and the count drops when the
// slot goes, however the connection ended.
#pragma once

#include <memory>
#include <utility>

namespace serve {

class ConnectionSlot {
public:
    // Counts one more connection in `count`.
    explicit ConnectionSlot(std::shared_ptr<int> count) : m_count(std::move(count)) { ++*m_count; }
    ~ConnectionSlot() {
        if (m_count) --*m_count;
    }
    ConnectionSlot(ConnectionSlot&& other) noexcept = default;
    ConnectionSlot& operator=(ConnectionSlot&&) = delete;
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;

private:
    std::shared_ptr<int> m_count;  // empty once moved from
};

}  // namespace serve
