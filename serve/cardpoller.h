// The card events: while at least one WebSocket client listens, searches
// for a card every 100 ms on the reader's worker. A card that appears is
// read once and pushed as {"event":"card",...}; when it goes,
// {"event":"removed"}; a card left in the field is not read again. Reader
// errors are pushed as {"event":"error","error":{...}}, once each until the
// state changes. A new listener is told the current state at once: the
// card event of the card in the field (the same event, not a new read) or
// the current error; nothing while the field is empty. Lives on the I/O
// thread.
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

    // Tells `sink` the current state, and starts polling with the first
    // listener. Returns a ticket for unsubscribe.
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

    // From the end of one search to the start of the next. A search is one
    // short exchange (two on a serial port, with the speed step), so the
    // line is mostly idle; a card is seen 50 ms after it is placed, on average.
    static constexpr int kIntervalMs = 100;

private:
    void schedule();
    void poll();
    void finish(const PollResult& result);
    void broadcast(const std::shared_ptr<const std::string>& event);

    Service& m_service;
    boost::asio::steady_timer m_timer;
    std::vector<std::pair<int, EventSink>> m_sinks;
    int m_nextTicket = 1;
    bool m_pollInFlight = false;
    bool m_timerSet = false;
    FieldState m_state = FieldState::Unknown;
    std::string m_lastError;
    // The event telling the current state to a new listener: the card in the
    // field or the current error; empty otherwise.
    std::shared_ptr<const std::string> m_current;
};

}  // namespace serve
