// The reader jobs behind the service's answers, each run on the reader's
// worker once for all who ask at once (see SharedReaderJob): a card read,
// and the card search of the status.
#pragma once

#include "serve/reader/sharedreaderjob.h"

namespace serve {

struct Service;

// 200 and the card object, or 502 and the error of the step that failed. A
// card read is also handed to the card poller (CardPoller::cardRead).
JobAnswer cardReadJob(const Service& service);

// 200 and {"version", "port", "baud", "card_present"} (with "error" when the
// search failed).
JobAnswer statusJob(const Service& service);

// The diagnostics report (diagnose/) as JSON: the libraries, settings,
// ports, a card search, the service's state and its last log lines.
JobAnswer diagnosticsJob(const Service& service);

}  // namespace serve
