// The card events: while at least one WebSocket client listens, polls the
// reader every 100 ms on its worker (ReaderPoll). A card that appears is
// read and pushed as {"event":"card",...}; when it goes,
// {"event":"removed"}; a card put in its place is pushed as soon as a poll
// sees the swap; a card left in the field is not pushed again. A read done
// for a request that finds another card than the one pushed is pushed too.
// Reader errors are pushed as {"event":"error","error":{...}}, once each
// until the state changes. A new listener is told the current state at
// once: the card event of the card last read in the field (the same event,
// not a new read) or the current error; nothing while the field is empty.
// While paused (its session locked or disconnected) it asks nothing of the
// reader and tells nothing. Lives on the I/O thread.
#pragma once

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "serve/reader/readerpoll.h"

namespace serve {

struct ReaderContext;

// What a listener does with an event's JSON text.
using EventSink = std::function<void(const std::shared_ptr<const std::string>&)>;

class CardPoller {
public:
    explicit CardPoller(const ReaderContext& context);

    // Tells `sink` the current state, and starts polling with the first
    // listener. Returns a ticket for unsubscribe.
    int subscribe(EventSink sink);
    // Stops polling, and forgets what is in the field, after the last one.
    void unsubscribe(int ticket);

    // A card read for a request ended with `cardEvent` (cardEventJson): the
    // card now in the field. Pushed when it is not the card last pushed.
    void cardRead(const std::string& cardEvent);

    // Stops polling and forgets the field, as if the last listener had
    // left, but keeps the listeners: a poll already queued asks nothing of
    // the reader, one under way is not told, and no card read for a
    // request is pushed. Listeners that come meanwhile are told nothing.
    void pause();
    // Polls again (at once, when someone listens): a card in the field is
    // read and pushed as a new card.
    void resume();
    bool paused() const { return m_paused; }

    // What the listeners were told of the field.
    enum class FieldState { Unknown, Empty, Card, Error };
    struct Field {
        FieldState state = FieldState::Unknown;
        std::string lastError;  // the error object last pushed, while in Error
        std::string card;       // the card event last pushed, while in Card
    };
    // A poll's result as the listeners would be told it, its JSON built on
    // the reader's worker where the poll ran, as a read's answer is.
    struct PolledField {
        // Unknown: nothing was read, the card told is still there.
        FieldState state = FieldState::Unknown;
        std::string error;                           // Error: the error object, to tell a repeat
        std::string event;                           // Error or Card: the event that tells it
        std::optional<reader::StepFailure> failure;  // Error: for the reader's log
        // The selection of the card told failed, and a card was read instead.
        bool readAfterFailedReselect = false;
    };
    // What `result` tells of the field. Builds JSON only; call on the worker.
    static PolledField polledField(const PollResult& result);
    // Decides the event for a poll's field, and updates `field`. Pure: no
    // JSON built, nothing logged; public for tests.
    static std::optional<std::string> nextEvent(Field& field, const PolledField& polled);

    // From the end of one poll to the start of the next. A poll is one short
    // exchange (on a serial port, two until the device answered at speed),
    // so the line is mostly idle; a card is seen 50 ms after it is placed,
    // on average.
    static constexpr int kIntervalMs = 100;

private:
    void schedule();
    void poll();
    // `polled` is empty when the poll was dropped, paused before it began.
    void finish(const std::optional<PolledField>& polled);
    // A poll that failed inside the service: an "internal" error event,
    // once while it goes on failing, and the next poll as usual.
    void finishFailed();
    void broadcast(const std::shared_ptr<const std::string>& event);

    const ReaderContext& m_context;
    ReaderPoll m_readerPoll;  // used on the reader's worker only
    boost::asio::steady_timer m_timer;
    std::vector<std::pair<int, EventSink>> m_sinks;
    int m_nextTicket = 1;
    bool m_pollInFlight = false;
    bool m_timerSet = false;
    // Set on the I/O thread, read by a poll's job on the reader's worker.
    std::atomic<bool> m_paused{false};
    Field m_field;
    // Polls in a row in which selecting the card told again failed but a
    // read found that same card: at two, this reader cannot select a card
    // twice, and the polls search instead until the field changes.
    int m_reselectMisses = 0;
    // The event telling the current state to a new listener: the card in the
    // field or the current error; empty otherwise.
    std::shared_ptr<const std::string> m_current;
};

}  // namespace serve
