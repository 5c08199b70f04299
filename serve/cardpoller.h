// The card events: while at least one WebSocket client listens, searches
// for a card about three times a second on the reader's worker. A card
// that appears is read once and pushed as {"event":"card",...}; when it
// goes, {"event":"removed"}; a card left in the field is not read again.
// Reader errors are pushed as {"event":"error","error":{...}}, once each
// until the state changes. Lives on the I/O thread.
#pragma once

#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reader/readsteps.h"

namespace serve {

struct Service;

// What a listener does with an event's JSON text.
using EventSink = std::function<void(const std::shared_ptr<const std::string>&)>;

class CardPoller {
public:
    explicit CardPoller(Service& service);

    // Starts polling with the first listener. Returns a ticket for unsubscribe.
    int subscribe(EventSink sink);
    // Stops polling, and forgets what is in the field, after the last one.
    void unsubscribe(int ticket);

    // Decides the event for a poll's result. Pure state machine, public for tests.
    enum class FieldState { Unknown, Empty, Card, Error };
    struct PollResult {
        reader::CardSearch search;
        std::optional<reader::CardReadOutcome> read;  // when a read followed a new card
    };
    // Returns the event JSON to push (or nullopt) and updates `state` and `lastError`.
    static std::optional<std::string> nextEvent(FieldState& state, std::string& lastError,
                                                const PollResult& result);

    static constexpr int kIntervalMs = 330;

private:
    void schedule();
    void poll();
    void finish(const PollResult& result);
    void broadcast(const std::string& json);

    Service& m_service;
    boost::asio::steady_timer m_timer;
    std::vector<std::pair<int, EventSink>> m_sinks;
    int m_nextTicket = 1;
    bool m_pollInFlight = false;
    bool m_timerSet = false;
    FieldState m_state = FieldState::Unknown;
    std::string m_lastError;
};

}  // namespace serve
