// The service as idcard-serve runs it, from its options to the end of
// serving: the configuration read, the port bound, the reader's worker, the
// card events and the shared reader jobs. Both front ends drive it: the
// console program and the one in Windows' notification area.
#pragma once

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "serve/events/eventsink.h"
#include "serve/http/listener.h"
#include "serve/http/service.h"
#include "serve/program/config.h"
#include "serve/program/options.h"
#include "serve/reader/cardpoller.h"
#include "serve/reader/readercontext.h"
#include "serve/reader/readerstate.h"
#include "serve/reader/readerworker.h"
#include "serve/reader/sharedreaderjob.h"
#include "serve/runtime/serviceevents.h"

namespace serve {

// What start() has to tell besides the service.
struct StartReport {
    // Why the service could not start, naming the file or the port; empty
    // when it started.
    std::string error;
    // Reader settings lines the library skips: told, not acted on.
    std::vector<std::string> settingsProblems;
    // Machine policy values that are ignored, and why: told as settings
    // problems.
    std::vector<std::string> policyProblems;
    // Told, not acted on: no IPv6.
    std::vector<std::string> warnings;
    // `error` is the configuration's or the machine policy's.
    bool settingsFailed = false;
    // "idcard-serve 1.0: reader USB, 1 allowed origin(s) besides its own, configuration C:\...".
    std::string summary;
    // The origins allowed besides the service's own: the configuration's,
    // the machine policy's and the command line's.
    std::vector<std::string> allowedOrigins;
    // The configuration file read, if any (UTF-8).
    std::optional<std::string> configFile;
    // Why the reader library or photo decoder cannot be used; empty when
    // both can. The service runs all the same and says so in its status.
    std::string libraryProblem;
    // The reader library's and photo decoder's files (UTF-8), "" for one
    // not found; with libraryProblem.
    std::vector<std::string> libraryFiles;
    // The port to listen on is in use (by another program, or another
    // session's copy): `error` says so.
    bool portInUse = false;
};

// The configuration the service runs with: the file that `options` name
// (or the first found), its allowed origins followed by the machine
// policy's and the command line's. On an error (naming the file or the
// policy) the origins are empty.
LoadedConfig loadServeConfig(const ServeOptions& options);

class RunningService {
public:
    // Reads the configuration and binds the port, ready to run(). nullptr
    // when it cannot start (report.error says why). `stateSink`, when set,
    // is told of the reader after every search and read. `callerCheck`,
    // when set, judges every connection (callersession.h). The events
    // while serving (serviceevents.h) go to `machineLog`, and to the log
    // where it does not stand in for it.
    static std::unique_ptr<RunningService> start(const ServeOptions& options, StartReport& report,
                                                 ReaderStateSink stateSink = {},
                                                 CallerCheck callerCheck = {},
                                                 events::MachineLog machineLog = {});
    // Stops the reader's worker: no reader job runs once the rest goes.
    ~RunningService();

    // After run(): stops the reader's worker, waiting at most `limit` for a
    // job under way. False when the job did not end (a reader library that
    // never returns): the caller must end the process at once, without
    // destroying this object.
    bool stopReaderWithin(std::chrono::milliseconds limit);
    RunningService(const RunningService&) = delete;
    RunningService& operator=(const RunningService&) = delete;

    int port() const { return m_service->listenPort; }
    // "http://127.0.0.1:17890/"
    std::string address() const;
    const Service& service() const { return *m_service; }
    // The reader it asks: library, port and speed.
    const ReaderContext& reader() const { return *m_reader; }
    boost::asio::io_context& io() { return m_io; }

    // Serves on the calling thread until stop().
    void run();
    // Closes the listening sockets and ends run(). Safe from any thread.
    void stop();
    // Searches for a card once, for those who show the reader's state (the
    // state sink hears the answer). Safe from any thread.
    void checkReader();
    // Builds the diagnostics report (diagnose/) as idcard-read --diagnose
    // prints it, on the reader's worker, and calls `done` with it on the
    // service's thread; with "" when the worker takes no more jobs (then
    // perhaps on the service's thread at once). Safe from any thread.
    void diagnosticsText(std::function<void(const std::string&)> done);
    // Stops and restarts the card events' polling (CardPoller::pause,
    // resume): for a session that is locked or disconnected. Safe from any
    // thread.
    void pauseCardEvents();
    void resumeCardEvents();

private:
    RunningService() = default;

    boost::asio::io_context m_io{1};
    std::unique_ptr<Listener> m_listener;
    // Before the worker, which tells it of its jobs until it stops.
    std::unique_ptr<ServiceEvents> m_events;
    // Each made after, and gone before, the parts it refers to.
    std::unique_ptr<ReaderWorker> m_worker;
    std::unique_ptr<ReaderContext> m_reader;
    std::unique_ptr<CardPoller> m_poller;
    std::unique_ptr<SharedReaderJob> m_cardReads;
    std::unique_ptr<SharedReaderJob> m_statusSearches;
    std::unique_ptr<SharedReaderJob> m_diagnostics;
    std::unique_ptr<SharedReaderJob> m_diagnosticsText;  // the tray's copy to the clipboard
    std::unique_ptr<Service> m_service;
};

// The event of a start that `report` tells of: its summary, port and origins.
events::ServiceEvent startedEvent(const StartReport& report, const RunningService& running);

}  // namespace serve
