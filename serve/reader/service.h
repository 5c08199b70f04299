// What every connection of the service shares. Lives on the I/O thread:
// everything here but the worker is touched from that thread only.
#pragma once

#include <boost/asio/io_context.hpp>
#include <memory>
#include <string>

#include "reader/loadedlibraries.h"
#include "reader/readerlibrary.h"
#include "serve/access/callersession.h"
#include "serve/access/hostpolicy.h"
#include "serve/reader/readerstate.h"
#include "serve/reader/readerworker.h"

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
    boost::asio::io_context& io;
    int listenPort;  // the port actually bound
    int readerPort;  // 1001 or 1..16
    int baud;
    OriginPolicy policy;
    ServiceLimits limits;
    const reader::ReaderLibrary& library;
    ReaderWorker& worker;
    // Told of the reader after each search and read; may be empty.
    ReaderStateSink readerStateChanged;
    // Each set once made; they refer back to the service.
    CardPoller* poller = nullptr;
    SharedReaderJob* cardReads = nullptr;       // POST /v1/card
    SharedReaderJob* statusSearches = nullptr;  // GET /v1/status
    SharedReaderJob* diagnostics = nullptr;     // GET /v1/diagnostics
    // Open HTTP and WebSocket connections. Shared with them, as a session may
    // outlive this object when the I/O context drops its handlers at exit.
    std::shared_ptr<int> connections = std::make_shared<int>(0);
    // The configuration file read (UTF-8), "" when none was found.
    std::string configFile = {};
    // The files `library` came from, for the status.
    reader::LibraryInUse readerFile = {};
    reader::LibraryInUse decoderFile = {};
    // Judges each connection as it is accepted (callersession.h); a refused
    // one gets 403 to whatever it asks. Empty: every caller is judged by
    // its Host and Origin alone.
    CallerCheck callerCheck = {};
    // Told of refused callers, for the machine's log; may be null.
    ServiceEvents* events = nullptr;
};

// Tells service.readerStateChanged, if set, of `state`.
inline void tellReaderState(const Service& service, const ReaderState& state) {
    if (service.readerStateChanged) service.readerStateChanged(state);
}

}  // namespace serve
