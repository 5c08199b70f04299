// What every connection of the service shares: the port and the rules it
// is served by, and the card events and reader jobs the requests are
// answered from. Lives on the I/O thread and is touched from it only; made
// after the parts it refers to, which outlive it.
#pragma once

#include <cstddef>
#include <memory>

#include "serve/access/callersession.h"
#include "serve/access/hostpolicy.h"

namespace serve {

class CardPoller;
class ServiceEvents;
class SharedReaderJob;

struct ServiceLimits {
    std::size_t headerBytes = 8 * 1024;  // request line and headers
    std::size_t bodyBytes = 1024;        // no request of ours has a body worth more
    int timeoutSeconds = 10;             // to send a request; idle between requests
    int maxConnections = 64;             // HTTP and WebSocket together
    std::size_t waitingPerJob = 32;      // requests waiting for the next read (or search)
    // Reader jobs waiting behind the running one. Enough for all there can
    // be: one poll, and one read and one status search not yet begun.
    std::size_t queueCapacity = 4;
    std::size_t webSocketBacklog = 16;  // events queued to a slow WebSocket client
};

struct Service {
    int listenPort;  // the port actually bound
    OriginPolicy policy;
    ServiceLimits limits;
    CardPoller& poller;               // GET /v1/events
    SharedReaderJob& cardReads;       // POST /v1/card
    SharedReaderJob& statusSearches;  // GET /v1/status
    SharedReaderJob& diagnostics;     // GET /v1/diagnostics
    // Judges each connection as it is accepted (callersession.h); a refused
    // one gets 403 to whatever it asks. Empty: every caller is judged by
    // its Host and Origin alone.
    CallerCheck callerCheck = {};
    // Told of refused callers, for the machine's log; may be null.
    ServiceEvents* events = nullptr;
    // Open HTTP and WebSocket connections. Shared with them, as a session may
    // outlive this object when the I/O context drops its handlers at exit.
    std::shared_ptr<int> connections = std::make_shared<int>(0);
};

}  // namespace serve
