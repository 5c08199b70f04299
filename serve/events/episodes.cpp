#include "serve/events/episodes.h"

namespace serve::events {
namespace {

std::chrono::seconds wholeSeconds(EpisodeClock::duration duration) {
    return std::chrono::duration_cast<std::chrono::seconds>(duration);
}

}  // namespace

ReaderReachability::ReaderReachability(int readerPort, std::chrono::seconds limit)
    : m_readerPort(readerPort), m_limit(limit) {}

std::optional<ServiceEvent> ReaderReachability::answered(EpisodeClock::time_point now) {
    const std::optional<EpisodeClock::time_point> since = m_since;
    const bool reported = m_reported;
    m_since.reset();
    m_reported = false;
    if (!reported) return std::nullopt;
    return readerReachableEvent(m_readerPort, wholeSeconds(now - *since));
}

std::optional<ServiceEvent> ReaderReachability::unanswered(int resultCode, const std::string& step,
                                                           EpisodeClock::time_point now) {
    if (!m_since) m_since = now;
    if (m_reported || now - *m_since <= m_limit) return std::nullopt;
    m_reported = true;
    return readerUnreachableEvent(m_readerPort, resultCode, step, wholeSeconds(now - *m_since));
}

RefusalSummary::RefusalSummary(std::chrono::seconds interval) : m_interval(interval) {}

std::optional<ServiceEvent> RefusalSummary::refusedOrigin(EpisodeClock::time_point now) {
    if (m_origins == 0 && m_sessions == 0) m_countingSince = now;
    ++m_origins;
    return summaryIfDue(now);
}

std::optional<ServiceEvent> RefusalSummary::refusedSession(EpisodeClock::time_point now) {
    if (m_origins == 0 && m_sessions == 0) m_countingSince = now;
    ++m_sessions;
    return summaryIfDue(now);
}

std::optional<ServiceEvent> RefusalSummary::due(EpisodeClock::time_point now) {
    if (m_origins == 0 && m_sessions == 0) return std::nullopt;
    return summaryIfDue(now);
}

std::optional<ServiceEvent> RefusalSummary::summaryIfDue(EpisodeClock::time_point now) {
    if (m_lastSummary && now - *m_lastSummary < m_interval) return std::nullopt;
    ServiceEvent summary =
        callersRefusedEvent(m_origins, m_sessions, wholeSeconds(now - m_countingSince));
    m_origins = 0;
    m_sessions = 0;
    m_lastSummary = now;
    return summary;
}

bool FailureEpisode::failed() {
    const bool begins = !m_failing;
    m_failing = true;
    return begins;
}

}  // namespace serve::events
