// One card poll, run on the reader's worker, and what the polls remember
// there between them. A poll asks as little of the reader as tells what the
// field holds:
//  - while the listeners were told of a card, the card is selected again
//    (reader::reselectCard). A reader selects only the card its last search
//    found, so while that succeeds the card is the one told; a card put in
//    its place since, even with no moment of empty field between, is not
//    selected, and the poll then searches and reads the field;
//  - otherwise a search, and a read when it finds a card that may not be the
//    one told.
// The field counts as unknown, and a card found is read, after any other
// job on the reader (a read or status search of its own searches, after
// which a swapped card would be selected as if nothing happened) and after a
// gap between polls longer than kUnwatched. The speed step of a serial
// port is left out once the device has answered at the desired speed, until
// an exchange finds the line silent or garbled: that poll reports the
// failure, and the next one sets the speed again.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "reader/readsteps.h"
#include "serve/reader/readerworker.h"

namespace serve {

struct PollResult {
    // What the field holds: a card answered (the search, or the selection
    // of the card told), no card, or the failure of the search.
    reader::CardSearch search;
    // When the card found was read: a card not yet told, or one that may
    // have been swapped.
    std::optional<reader::CardReadOutcome> read;
    // The selection of the card told failed with a result other than "no
    // card", and the poll searched instead.
    bool reselectFailed = false;
};

class ReaderPoll {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Longer than the poll interval plus the timer's usual lateness.
    static constexpr std::chrono::milliseconds kUnwatched{150};

    // Polls `port` through `library` at the speed `baud` (a serial port's),
    // as one of `worker`'s jobs; `clock` tells the time.
    ReaderPoll(const reader::ReaderLibrary& library, int port, int baud, const ReaderWorker& worker,
               Clock clock = std::chrono::steady_clock::now);

    // One poll. `cardTold`: the listeners were last told of a card in the
    // field; `reselect`: the reader can tell that card by selecting it again.
    // Call from a job on the worker only.
    PollResult run(bool cardTold, bool reselect);

private:
    // `exchange` (a search or selection, given the speed step to use), with
    // the speed step left out while the device is known to run at speed.
    template <typename Exchange>
    reader::CardSearch atSpeed(const Exchange& exchange);
    // The selection of the card told; a search and read when the reader
    // refuses it.
    PollResult reselectOrSearch();
    // A search, and a read of a card found unless `sameCardIfFound`.
    PollResult search(bool sameCardIfFound);

    const reader::ReaderLibrary& m_library;
    const int m_port;
    const int m_baud;
    const ReaderWorker& m_worker;
    const Clock m_clock;
    // The speed the device last answered at, 0 when not known.
    int m_answeredBaud = 0;
    // When, and as which of the worker's jobs, the last poll ended.
    std::optional<std::chrono::steady_clock::time_point> m_lastEnd;
    std::uint64_t m_lastJob = 0;
};

}  // namespace serve
