// When a trouble that lasts is reported: once when it begins (or has
// lasted long enough to matter) and once when it ends, never once per poll.
// Each class is told what happened and when, and gives back the event to
// report, if any; none reads a clock or reports anything itself, so the
// tests drive the time. Not thread-safe: each is used from one thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "serve/events/serviceevent.h"

namespace serve::events {

using EpisodeClock = std::chrono::steady_clock;

// The reader not answering: ReaderUnreachable once it has not answered for
// longer than `limit` (told at the first failure after that), then
// ReaderReachable at its next answer. An outage shorter than `limit` is
// not reported at all.
class ReaderReachability {
public:
    explicit ReaderReachability(int readerPort,
                                std::chrono::seconds limit = std::chrono::minutes(1));

    // The reader answered (a card, or no card).
    std::optional<ServiceEvent> answered(EpisodeClock::time_point now);
    // The reader did not answer: the library's `resultCode` at `step`.
    std::optional<ServiceEvent> unanswered(int resultCode, const std::string& step,
                                           EpisodeClock::time_point now);

private:
    const int m_readerPort;
    const std::chrono::seconds m_limit;
    std::optional<EpisodeClock::time_point> m_since;  // the first failure of this outage
    bool m_reported = false;                          // ReaderUnreachable given for it
};

// Refused callers, summarised: the first refusal is reported at once, and
// later ones are counted and reported together no sooner than `interval`
// after the last summary (by the refusal that comes after it, or by due()).
class RefusalSummary {
public:
    explicit RefusalSummary(std::chrono::seconds interval = std::chrono::hours(1));

    // A request with an origin that is not allowed.
    std::optional<ServiceEvent> refusedOrigin(EpisodeClock::time_point now);
    // A connection from another session or account.
    std::optional<ServiceEvent> refusedSession(EpisodeClock::time_point now);
    // The refusals held back, once `interval` since the last summary is over;
    // for a timer, so that the last ones are not held for ever.
    std::optional<ServiceEvent> due(EpisodeClock::time_point now);

private:
    std::optional<ServiceEvent> summaryIfDue(EpisodeClock::time_point now);

    const std::chrono::seconds m_interval;
    std::optional<EpisodeClock::time_point> m_lastSummary;
    EpisodeClock::time_point m_countingSince{};
    long m_origins = 0;
    long m_sessions = 0;
};

// A failure that may repeat at every poll: reported at its first time,
// then not again until a success has ended the episode.
class FailureEpisode {
public:
    // True when this failure begins an episode (report it).
    bool failed();
    void succeeded() { m_failing = false; }

private:
    bool m_failing = false;
};

}  // namespace serve::events
