// idcard-serve: the card reader for web pages on this machine. Prints the
// address it listens on as its first output line, then serves until SIGINT
// or SIGTERM, logging to standard error; with --browser-policy prints the
// managed browser policy for its allowed origins instead. Exit status: 0
// stopped (or printed), 1 cannot start (or read its configuration), 3
// stopped while a reader call did not end within 2 s (left behind), 64 bad
// options.
#include <boost/asio/signal_set.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/arguments.h"
#include "base/dllsearch.h"
#include "serve/access/browserpolicy.h"
#include "serve/program/options.h"
#include "serve/program/runningservice.h"
#include "serve/runtime/log.h"

int main(int argc, char** argv) {
    base::excludeWorkingDirectoryFromDllSearch();
#ifdef _WIN32
    // The same bytes as on Linux (LF), and each log line out as it is written.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
#endif
    const std::vector<std::string> utf8Arguments = base::utf8Arguments(argc, argv);
    const std::vector<std::string_view> arguments(utf8Arguments.begin(), utf8Arguments.end());
    const serve::ParsedServeOptions parsed = serve::parseServeOptions(arguments);
    if (!parsed.error.empty()) {
        std::cerr << "idcard-serve: " << parsed.error << "\n\n" << serve::serveUsageText();
        return 64;
    }
    if (parsed.options.help) {
        std::cout << serve::serveUsageText();
        return 0;
    }
    if (parsed.options.browserPolicy) {
        const serve::LoadedConfig config = serve::loadServeConfig(parsed.options);
        if (!config.error.empty()) {
            std::cerr << "idcard-serve: " << config.error << '\n';
            return 1;
        }
        std::cout << serve::browserPolicyJson(config.config.allowOrigins);
        return 0;
    }
    // The log goes out on a thread of its own: a console that stops taking
    // output (held in selection mode) never holds up serving. Made first,
    // so that it outlives every thread that writes to it.
    serve::LogWriter log(serve::writeToStandardError);
    // The journal under a systemd unit; each event's line is written
    // wherever the journal does not stand in for it.
    const serve::events::MachineLog machineLog = serve::events::machineLog();
    serve::StartReport report;
    // On Linux only the programs of this account are served (callersession.h).
    const serve::CallerCheck callerCheck = serve::sameAccountCallers();
    const auto running =
        serve::RunningService::start(parsed.options, report, {}, callerCheck, machineLog);
    for (const std::string& problem : report.settingsProblems)
        if (machineLog.tell(serve::events::settingsProblemEvent(problem)))
            std::cerr << "idcard-serve: " << problem << '\n';
    for (const std::string& problem : report.policyProblems)
        if (machineLog.tell(serve::events::settingsProblemEvent(problem)))
            std::cerr << "idcard-serve: " << problem << '\n';
    for (const std::string& warning : report.warnings)
        std::cerr << "idcard-serve: " << warning << '\n';
    if (!report.libraryProblem.empty()) {
        bool writeLine = false;
        for (const serve::events::ServiceEvent& event :
             serve::events::libraryUnusableEvents(report.libraryProblem, report.libraryFiles))
            writeLine = machineLog.tell(event) || writeLine;
        if (writeLine) std::cerr << "idcard-serve: " << report.libraryProblem << '\n';
    }
    if (!running) {
        if (!report.settingsFailed ||
            machineLog.tell(serve::events::settingsProblemEvent(report.error)))
            std::cerr << "idcard-serve: " << report.error << '\n';
        return 1;
    }
    boost::asio::signal_set stopSignals(running->io(), SIGINT, SIGTERM);
    stopSignals.async_wait([&](const boost::system::error_code&, int) { running->stop(); });
    // The summary first: whoever waits for the address finds it logged.
    if (machineLog.tell(serve::startedEvent(report, *running))) std::cerr << report.summary << '\n';
    if (callerCheck)
        std::cerr << "idcard-serve: answering the programs of account " << callerCheck.own
                  << " only\n";
    std::cout << running->address() << std::endl;
    running->run();
    // A reader call that never returns (a hung device or library) must not
    // keep a stopped service alive: it is left behind, and the process ends.
    constexpr auto kReaderStopLimit = std::chrono::seconds(2);
    if (!running->stopReaderWithin(kReaderStopLimit)) {
        const std::string leftBehind =
            "stopped; a reader call did not end within 2 s and was left behind";
        if (machineLog.tell(serve::events::stoppedEvent(leftBehind)))
            std::cerr << "idcard-serve: " << leftBehind << "\n";
        std::fflush(nullptr);
        std::_Exit(3);
    }
    // No line: standard error has always ended with the last request's.
    if (machineLog.report) machineLog.report(serve::events::stoppedEvent("stopped"));
    return 0;
}
