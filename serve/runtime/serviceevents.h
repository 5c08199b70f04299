// The events of a running service (serve/events/): the reader not
// answering and answering again, refused callers summarised, reader jobs
// failing. Each goes to the event sink once per episode; the sink writes
// it to the machine's log and, where that does not stand in for the log
// line, to the service's log.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <string>

#include "serve/events/episodes.h"
#include "serve/events/eventsink.h"
#include "serve/reader/readerstate.h"
#include "serve/reader/readerworker.h"

namespace serve {

class ServiceEvents {
public:
    // `readerPort` is the port the service reads on; `sink` must be safe
    // from any thread.
    ServiceEvents(boost::asio::io_context& io, events::EventSink sink, int readerPort);
    ServiceEvents(const ServiceEvents&) = delete;
    ServiceEvents& operator=(const ServiceEvents&) = delete;

    // For the reader's worker: a failed job is an event once per run of
    // failures, and a log line each time after.
    JobOutcomes jobOutcomes();
    // On the worker thread, after every search and read.
    void readerState(const ReaderState& state);

    // The last failure of the reader, "" when none since the start. On the
    // worker thread.
    const std::string& lastReaderError() const { return m_lastReaderError; }

    // On the I/O thread: a request from an origin that may not use the
    // reader, a connection from another session or account.
    void originRefused();
    void sessionRefused();
    // Stops the timer that tells the refusals held back. On the I/O thread.
    void stop();

private:
    void tellIfAny(const std::optional<events::ServiceEvent>& event) const;
    void waitForSummary();

    const events::EventSink m_sink;
    // Worker thread only.
    events::ReaderReachability m_reachability;
    events::FailureEpisode m_jobFailures;
    std::string m_lastReaderError;
    // I/O thread only.
    events::RefusalSummary m_refusals;
    boost::asio::steady_timer m_summaryTimer;
};

// Whether `failure` means the reader did not answer at all (the line speed,
// the security module or the card search), rather than a card read that
// went wrong.
bool readerDidNotAnswer(const reader::StepFailure& failure);

}  // namespace serve
