#include "serve/program/runningservice.h"

#include <boost/asio/post.hpp>

#include "base/pathtext.h"
#include "base/ports.h"
#include "reader/loadedlibraries.h"
#include "reader/settingsproblems.h"
#include "serve/program/config.h"
#include "serve/reader/readerjobs.h"
#include "serve/runtime/log.h"
#include "serve/runtime/version.h"

namespace serve {

LoadedConfig loadServeConfig(const ServeOptions& options) {
    LoadedConfig config = loadConfig(
        options.configFile ? std::optional(base::pathFromUtf8(*options.configFile)) : std::nullopt);
    if (!config.error.empty()) return config;
    const ParsedConfig policy = parsePolicyOrigins(machinePolicyOrigins());
    if (!policy.error.empty()) return {{}, config.file, policy.error};
    std::vector<std::string>& origins = config.config.allowOrigins;
    origins.insert(origins.end(), policy.config.allowOrigins.begin(),
                   policy.config.allowOrigins.end());
    origins.insert(origins.end(), options.allowOrigins.begin(), options.allowOrigins.end());
    return config;
}

std::unique_ptr<RunningService> RunningService::start(const ServeOptions& options,
                                                      StartReport& report,
                                                      ReaderStateSink stateSink,
                                                      CallerCheck callerCheck,
                                                      events::MachineLog machineLog) {
    const LoadedConfig config = loadServeConfig(options);
    if (!config.error.empty()) {
        report.error = config.error;
        report.settingsFailed = true;
        return nullptr;
    }
    if (config.file) report.configFile = base::utf8FromPath(*config.file);
    report.policyProblems = machinePolicySwitchProblems();
    const reader::LoadedLibraries& libraries = reader::loadedLibraries();
    report.settingsProblems = reader::settingsProblems(libraries.functions);
    const std::vector<std::string>& origins = config.config.allowOrigins;
    report.allowedOrigins = origins;

    std::unique_ptr<RunningService> running(new RunningService);
    running->m_listener = std::make_unique<Listener>(running->m_io);
    std::string warning;
    const int port =
        running->m_listener->bind(options.listenPort, report.error, warning, report.portInUse);
    if (port == 0) return nullptr;
    if (!warning.empty()) report.warnings.push_back(warning);

    ServiceLimits limits;
    limits.timeoutSeconds = options.timeoutSeconds;
    running->m_events = std::make_unique<ServiceEvents>(
        running->m_io,
        events::eventSink(std::move(machineLog), [](const std::string& line) { writeLog(line); }),
        options.readerPort);
    ServiceEvents& serviceEvents = *running->m_events;
    running->m_worker =
        std::make_unique<ReaderWorker>(limits.queueCapacity, serviceEvents.jobOutcomes());
    stateSink = [&serviceEvents, told = std::move(stateSink)](const ReaderState& state) {
        serviceEvents.readerState(state);
        if (told) told(state);
    };
    report.libraryProblem = libraries.functions.problem;
    for (const reader::LibraryInUse* inUse : {&libraries.reader, &libraries.decoder})
        report.libraryFiles.push_back(inUse->file.empty() ? "" : base::utf8FromPath(inUse->file));
    running->m_reader.reset(new ReaderContext{
        running->m_io, libraries.functions, *running->m_worker, options.readerPort, options.baud,
        std::move(stateSink), libraries.reader, libraries.decoder});
    const ReaderContext& context = *running->m_reader;
    running->m_poller = std::make_unique<CardPoller>(context);
    CardPoller& poller = *running->m_poller;
    running->m_cardReads = std::make_unique<SharedReaderJob>(
        running->m_io, *running->m_worker, limits.waitingPerJob,
        [&context, &poller] { return cardReadJob(context, poller); });
    running->m_statusSearches =
        std::make_unique<SharedReaderJob>(running->m_io, *running->m_worker, limits.waitingPerJob,
                                          [&context] { return statusJob(context); });
    OriginPolicy policy(origins, port);
    ServiceFacts facts{port,
                       {policy.allowed().begin(), policy.allowed().end()},
                       report.configFile.value_or(""),
                       &serviceEvents};
    running->m_diagnostics = std::make_unique<SharedReaderJob>(
        running->m_io, *running->m_worker, limits.waitingPerJob,
        [&context, facts] { return diagnosticsJob(context, facts); });
    running->m_diagnosticsText = std::make_unique<SharedReaderJob>(
        running->m_io, *running->m_worker, limits.waitingPerJob,
        [&context, facts = std::move(facts)] { return diagnosticsTextJob(context, facts); });
    running->m_service.reset(new Service{
        port, std::move(policy), limits, poller, *running->m_cardReads, *running->m_statusSearches,
        *running->m_diagnostics, std::move(callerCheck), &serviceEvents});
    running->m_listener->start(*running->m_service);
    report.summary = "idcard-serve " + serviceVersion() + ": reader " +
                     base::portName(options.readerPort) + ", " + std::to_string(origins.size()) +
                     " allowed origin(s) besides its own" +
                     (report.configFile ? ", configuration " + *report.configFile : std::string()) +
                     ", reader library " + reader::libraryInUseText(libraries.reader) +
                     ", photo decoder " + reader::libraryInUseText(libraries.decoder);
    return running;
}

events::ServiceEvent startedEvent(const StartReport& report, const RunningService& running) {
    return events::startedEvent(report.summary, running.port(), running.reader().readerPort,
                                report.allowedOrigins);
}

RunningService::~RunningService() {
    if (m_worker) m_worker->stop();
}

bool RunningService::stopReaderWithin(std::chrono::milliseconds limit) {
    return !m_worker || m_worker->stopWithin(limit);
}

std::string RunningService::address() const {
    return "http://127.0.0.1:" + std::to_string(port()) + "/";
}

void RunningService::run() {
    m_io.run();
}

void RunningService::stop() {
    boost::asio::post(m_io, [this] {
        m_listener->stop();
        m_events->stop();
        m_io.stop();
    });
}

void RunningService::pauseCardEvents() {
    boost::asio::post(m_io, [this] { m_poller->pause(); });
}

void RunningService::resumeCardEvents() {
    boost::asio::post(m_io, [this] { m_poller->resume(); });
}

void RunningService::diagnosticsText(std::function<void(const std::string&)> done) {
    boost::asio::post(m_io, [this, done = std::move(done)]() mutable {
        const auto told = [done](const JobAnswer& answer) {
            done(answer.status == 200 ? answer.body : std::string());
        };
        if (!m_diagnosticsText->join(told)) done(std::string());
    });
}

void RunningService::checkReader() {
    boost::asio::post(m_io, [this] { m_statusSearches->join([](const JobAnswer&) {}); });
}

}  // namespace serve
