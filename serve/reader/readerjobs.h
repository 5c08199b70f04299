// The reader jobs behind the service's answers, each run on the reader's
// worker once for all who ask at once (see SharedReaderJob): a card read,
// the card search of the status, and the diagnostics report.
#pragma once

#include <string>
#include <vector>

#include "serve/reader/sharedreaderjob.h"

namespace serve {

class CardPoller;
class ServiceEvents;
struct ReaderContext;

// What the service tells of itself in its diagnostics report.
struct ServiceFacts {
    int listenPort = 0;
    std::vector<std::string> origins;  // allowed besides its own
    std::string configFile;            // the configuration file read (UTF-8), "" when none
    // The reader's last error, for the report; may be null.
    const ServiceEvents* events = nullptr;
};

// 200 and the card object, or 502 and the error of the step that failed. A
// card read is also handed to `poller` (CardPoller::cardRead), on the I/O
// thread.
JobAnswer cardReadJob(const ReaderContext& context, CardPoller& poller);

// 200 and {"version", "port", "baud", "card_present"} (with "error" when the
// search failed).
JobAnswer statusJob(const ReaderContext& context);

// The diagnostics report (diagnose/) as JSON: the libraries, settings,
// ports, a card search, the service's state and its last log lines.
JobAnswer diagnosticsJob(const ReaderContext& context, const ServiceFacts& service);
// The same report as text, as idcard-read --diagnose prints it, with status 200.
JobAnswer diagnosticsTextJob(const ReaderContext& context, const ServiceFacts& service);

}  // namespace serve
