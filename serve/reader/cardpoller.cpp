#include "serve/reader/cardpoller.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/json/serialize.hpp>

#include "abi/results.h"
#include "cardjson/readoutcome.h"
#include "serve/reader/cardobject.h"
#include "serve/reader/readercontext.h"
#include "serve/runtime/accesslog.h"
#include "serve/runtime/internalfailure.h"

namespace serve {
namespace {

// The one event without a value in it.
constexpr const char* kRemovedEvent = R"({"event":"removed"})";

}  // namespace

CardPoller::CardPoller(const ReaderContext& context)
    : m_context(context),
      m_readerPoll(context.library, context.readerPort, context.baud, context.worker),
      m_timer(context.io) {}

int CardPoller::subscribe(EventSink sink) {
    const int ticket = m_nextTicket++;
    m_sinks.emplace_back(ticket, sink);
    if (m_current) sink(m_current);
    if (m_sinks.size() == 1 && !m_pollInFlight && !m_timerSet && !m_paused) poll();
    return ticket;
}

void CardPoller::unsubscribe(int ticket) {
    std::erase_if(m_sinks, [ticket](const auto& entry) { return entry.first == ticket; });
    if (m_sinks.empty()) {
        m_timer.cancel();
        m_timerSet = false;
        m_field = {};
        m_reselectMisses = 0;
        m_current.reset();
    }
}

void CardPoller::pause() {
    m_paused = true;
    m_timer.cancel();
    m_timerSet = false;
    m_field = {};
    m_reselectMisses = 0;
    m_current.reset();
}

void CardPoller::resume() {
    if (!m_paused) return;
    m_paused = false;
    if (!m_sinks.empty() && !m_pollInFlight && !m_timerSet) poll();
}

void CardPoller::schedule() {
    if (m_sinks.empty() || m_timerSet || m_paused) return;
    m_timerSet = true;
    m_timer.expires_after(std::chrono::milliseconds(kIntervalMs));
    m_timer.async_wait([this](const boost::system::error_code& error) {
        if (error) return;  // cancelled: the last listener left
        m_timerSet = false;
        if (!m_sinks.empty() && !m_paused) poll();
    });
}

void CardPoller::poll() {
    // Nothing to ask without a library: the status says why.
    if (!m_context.library.usable() || m_paused) return;
    m_pollInFlight = true;
    const bool cardTold = m_field.state == FieldState::Card;
    const bool reselect = m_reselectMisses < 2;
    const ReaderContext& context = m_context;
    const bool queued = context.worker.submit(
        [this, &context, cardTold, reselect] {
            if (m_paused) {
                boost::asio::post(context.io, [this] { finish(std::nullopt); });
                return;
            }
            const PollResult result = m_readerPoll.run(cardTold, reselect);
            tellReaderState(context, stateAfterSearch(result.search));
            if (result.read) tellReaderState(context, stateAfterRead(*result.read));
            boost::asio::post(context.io, [this, polled = polledField(result)] { finish(polled); });
        },
        [this, &context] { boost::asio::post(context.io, [this] { finishFailed(); }); });
    if (!queued) {  // the reader is busy with requests: look again later
        m_pollInFlight = false;
        schedule();
    }
}

void CardPoller::finish(const std::optional<PolledField>& polled) {
    m_pollInFlight = false;
    if (m_sinks.empty()) return;  // nobody listens any more; state was reset
    // Paused before or while it ran: what it saw is not told (and a poll
    // dropped before it began looks again once resumed).
    if (m_paused) return;
    if (!polled) return schedule();
    const std::string toldBefore = m_field.card;
    if (const auto event = nextEvent(m_field, *polled)) {
        if (polled->failure) writeReaderLog(*polled->failure);
        broadcast(std::make_shared<const std::string>(*event));
    }
    if (m_field.state != FieldState::Card)
        m_reselectMisses = 0;
    else if (polled->readAfterFailedReselect)
        m_reselectMisses = m_field.card == toldBefore ? m_reselectMisses + 1 : 0;
    if (m_field.state != FieldState::Card && m_field.state != FieldState::Error) m_current.reset();
    schedule();
}

void CardPoller::finishFailed() {
    m_pollInFlight = false;
    if (m_sinks.empty() || m_paused) return;
    static const std::string internal = "internal";
    if (!(m_field.state == FieldState::Error && m_field.lastError == internal)) {
        m_field = {FieldState::Error, internal, {}};
        broadcast(std::make_shared<const std::string>(boost::json::serialize(
            boost::json::object{{"event", "error"}, {"error", internalFailureObject()}})));
    }
    schedule();
}

void CardPoller::cardRead(const std::string& cardEvent) {
    if (m_sinks.empty() || m_paused) return;  // the first poll reads the card anyway
    if (m_field.state == FieldState::Card && m_field.card == cardEvent) return;
    m_field = {FieldState::Card, {}, cardEvent};
    m_reselectMisses = 0;
    broadcast(std::make_shared<const std::string>(cardEvent));
}

CardPoller::PolledField CardPoller::polledField(const PollResult& result) {
    const auto failed = [](const reader::StepFailure& failure) {
        const boost::json::object error = cardjson::stepFailureObject(failure);
        PolledField polled;
        polled.state = FieldState::Error;
        polled.error = boost::json::serialize(error);
        polled.event =
            boost::json::serialize(boost::json::object{{"event", "error"}, {"error", error}});
        polled.failure = failure;
        return polled;
    };
    PolledField empty;
    empty.state = FieldState::Empty;
    if (result.search.failure) return failed(*result.search.failure);
    if (!result.search.present) return empty;
    if (!result.read) return {};  // the card already pushed is still there
    const reader::CardReadOutcome& read = *result.read;
    if (!read.textRead) {
        // Taken away between the search and the read: nothing to tell.
        if (read.failure->step == reader::ReadStep::FindCard && read.failure->code == SDT_NO_CARD)
            return empty;
        return failed(*read.failure);
    }
    PolledField card;
    card.state = FieldState::Card;
    card.event = cardEventJson(readAnswer(read));
    card.readAfterFailedReselect = result.reselectFailed;
    return card;
}

std::optional<std::string> CardPoller::nextEvent(Field& field, const PolledField& polled) {
    switch (polled.state) {
        case FieldState::Unknown:
            return std::nullopt;
        case FieldState::Empty: {
            const bool wasCard = field.state == FieldState::Card;
            field = {FieldState::Empty, {}, {}};
            if (wasCard) return kRemovedEvent;
            return std::nullopt;
        }
        case FieldState::Error: {
            const bool repeated =
                field.state == FieldState::Error && polled.error == field.lastError;
            field = {FieldState::Error, polled.error, {}};
            if (repeated) return std::nullopt;
            return polled.event;
        }
        case FieldState::Card:
            if (field.state == FieldState::Card && field.card == polled.event) return std::nullopt;
            field = {FieldState::Card, {}, polled.event};
            return polled.event;
    }
    return std::nullopt;
}

void CardPoller::broadcast(const std::shared_ptr<const std::string>& event) {
    m_current = event;
    // A sink may unsubscribe while called: iterate over a copy.
    const auto sinks = m_sinks;
    for (const auto& [ticket, sink] : sinks) sink(event);
}

}  // namespace serve
