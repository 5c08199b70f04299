// The reader jobs behind the service's answers, each run on the reader's
// worker once for all who ask at once (see SharedReaderJob): a card read,
// and the card search of the status.
#pragma once

#include "serve/reader/sharedreaderjob.h"

namespace serve {

class CardPoller;
struct ReaderContext;

// 200 and the card object, or 502 and the error of the step that failed. A
// card read is also handed to `poller` (CardPoller::cardRead), on the I/O
// thread.
JobAnswer cardReadJob(const ReaderContext& context, CardPoller& poller);

// 200 and {"version", "port", "baud", "card_present"} (with "error" when the
// search failed).
JobAnswer statusJob(const ReaderContext& context);

}  // namespace serve
