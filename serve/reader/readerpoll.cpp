#include "serve/reader/readerpoll.h"

#include "abi/results.h"

namespace serve {
namespace {

// A failure of the line itself: the port could not be used, or nothing or
// garbage came back, as when the device runs at another speed.
bool lineFailed(const std::optional<reader::StepFailure>& failure) {
    return failure && (failure->code == SDT_PORT_ERROR || failure->code == SDT_RECEIVE_TIMEOUT ||
                       failure->code == SDT_TRANSFER_ERROR);
}

// The device answered the search or selection itself (at the speed in use):
// it succeeded, or the device gave the failure.
bool deviceAnswered(const reader::CardSearch& exchange) {
    if (!exchange.failure) return true;
    const reader::ReadStep step = exchange.failure->step;
    return (step == reader::ReadStep::FindCard || step == reader::ReadStep::SelectCard) &&
           !lineFailed(exchange.failure);
}

}  // namespace

ReaderPoll::ReaderPoll(const reader::ReaderLibrary& library, int port, int baud,
                       const ReaderWorker& worker, Clock clock)
    : m_library(library), m_port(port), m_baud(baud), m_worker(worker), m_clock(std::move(clock)) {}

template <typename Exchange>
reader::CardSearch ReaderPoll::atSpeed(const Exchange& exchange) {
    const int baud = m_baud;
    reader::CardSearch result =
        exchange(m_answeredBaud == baud ? reader::SpeedStep::Skip : reader::SpeedStep::Set);
    m_answeredBaud = deviceAnswered(result) ? baud : 0;
    return result;
}

PollResult ReaderPoll::run(bool cardTold, bool reselect) {
    const bool watched =
        m_lastEnd && m_clock() - *m_lastEnd <= kUnwatched && m_worker.jobsBegun() == m_lastJob + 1;
    PollResult result =
        cardTold && watched && reselect ? reselectOrSearch() : search(cardTold && watched);
    m_lastEnd = m_clock();
    m_lastJob = m_worker.jobsBegun();
    return result;
}

PollResult ReaderPoll::reselectOrSearch() {
    PollResult result;
    result.search = atSpeed([this](reader::SpeedStep step) {
        return reader::reselectCard(m_library, m_port, m_baud, step);
    });
    // The card told, no card, or a line that failed: the field as far as
    // can be told. The reader's refusal leaves it open.
    if (!result.search.failure || lineFailed(result.search.failure)) return result;
    result = search(false);
    result.reselectFailed = true;
    return result;
}

PollResult ReaderPoll::search(bool sameCardIfFound) {
    PollResult result;
    result.search = atSpeed([this](reader::SpeedStep step) {
        return reader::searchCard(m_library, m_port, m_baud, step);
    });
    if (result.search.present && !sameCardIfFound) {
        result.read = reader::RunReadSteps(m_library, m_port, m_baud);
        if (lineFailed(result.read->failure)) m_answeredBaud = 0;
    }
    return result;
}

}  // namespace serve
