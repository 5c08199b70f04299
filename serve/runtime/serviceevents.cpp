#include "serve/runtime/serviceevents.h"

#include <chrono>

#include "serve/runtime/log.h"

namespace serve {
namespace {

// How often the refusals held back are looked at; a summary still waits
// for its hour (events::RefusalSummary).
constexpr auto kSummaryCheck = std::chrono::minutes(5);

}  // namespace

bool readerDidNotAnswer(const reader::StepFailure& failure) {
    switch (failure.step) {
        case reader::ReadStep::GetBaud:
        case reader::ReadStep::SetBaud:
        case reader::ReadStep::SamId:
        case reader::ReadStep::FindCard:
            return true;
        default:
            return false;
    }
}

ServiceEvents::ServiceEvents(boost::asio::io_context& io, events::EventSink sink, int readerPort)
    : m_sink(std::move(sink)), m_reachability(readerPort), m_summaryTimer(io) {
    waitForSummary();
}

JobOutcomes ServiceEvents::jobOutcomes() {
    return {[this](const std::string& line) {
                if (m_jobFailures.failed())
                    m_sink(events::jobFailedEvent(line));
                else
                    writeLog(line);
            },
            [this] { m_jobFailures.succeeded(); }};
}

void ServiceEvents::readerState(const ReaderState& state) {
    const auto now = events::EpisodeClock::now();
    switch (state.kind) {
        case ReaderState::Kind::NoCard:
        case ReaderState::Kind::Card:
            return tellIfAny(m_reachability.answered(now));
        case ReaderState::Kind::Failed:
            if (state.failure)
                m_lastReaderError = "result " + std::to_string(state.failure->code) + " at " +
                                    std::string(reader::readStepName(state.failure->step));
            if (state.failure && readerDidNotAnswer(*state.failure))
                return tellIfAny(m_reachability.unanswered(
                    state.failure->code, std::string(reader::readStepName(state.failure->step)),
                    now));
            return tellIfAny(m_reachability.answered(now));
        case ReaderState::Kind::Unknown:
        case ReaderState::Kind::NoLibrary:
            return;
    }
}

void ServiceEvents::originRefused() {
    tellIfAny(m_refusals.refusedOrigin(events::EpisodeClock::now()));
}

void ServiceEvents::sessionRefused() {
    tellIfAny(m_refusals.refusedSession(events::EpisodeClock::now()));
}

void ServiceEvents::stop() {
    m_summaryTimer.cancel();
}

void ServiceEvents::tellIfAny(const std::optional<events::ServiceEvent>& event) const {
    if (event) m_sink(*event);
}

void ServiceEvents::waitForSummary() {
    m_summaryTimer.expires_after(kSummaryCheck);
    m_summaryTimer.async_wait([this](const boost::system::error_code& error) {
        if (error) return;
        tellIfAny(m_refusals.due(events::EpisodeClock::now()));
        waitForSummary();
    });
}

}  // namespace serve
