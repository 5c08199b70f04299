// idcard-serve: the card reader for web pages on this machine. Prints the
// address it listens on as its first output line, then serves until SIGINT
// or SIGTERM. Exit status: 0 stopped, 1 cannot start, 64 bad options.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <cstdio>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "abi/ports.h"
#include "base/arguments.h"
#include "base/pathtext.h"
#include "platform/sdtapi/portsettings.h"
#include "serve/cardpoller.h"
#include "serve/config.h"
#include "serve/listener.h"
#include "serve/options.h"
#include "serve/readerjobs.h"
#include "serve/service.h"
#include "serve/sharedreaderjob.h"

int main(int argc, char** argv) {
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
    const serve::ServeOptions& options = parsed.options;
    if (options.help) {
        std::cout << serve::serveUsageText();
        return 0;
    }
    const serve::LoadedConfig config = serve::loadConfig(
        options.configFile ? std::optional(base::pathFromUtf8(*options.configFile)) : std::nullopt);
    if (!config.error.empty()) {
        std::cerr << "idcard-serve: " << config.error << '\n';
        return 1;
    }
    // Told, not acted on: the reader library skips what it cannot read.
    for (const std::string& problem : sdtapi::settingsFileProblems())
        std::cerr << "idcard-serve: " << problem << '\n';
    std::vector<std::string> origins = config.config.allowOrigins;
    origins.insert(origins.end(), options.allowOrigins.begin(), options.allowOrigins.end());

    boost::asio::io_context io(1);
    serve::Listener listener(io);
    std::string error, warning;
    const int port = listener.bind(options.listenPort, error, warning);
    if (port == 0) {
        std::cerr << "idcard-serve: " << error << '\n';
        return 1;
    }
    if (!warning.empty()) std::cerr << "idcard-serve: " << warning << '\n';

    serve::ServiceLimits limits;
    limits.timeoutSeconds = options.timeoutSeconds;
    serve::ReaderWorker worker(limits.queueCapacity);
    serve::Service service{io,
                           port,
                           options.readerPort,
                           options.baud,
                           serve::OriginPolicy(origins, port),
                           limits,
                           reader::linkedReaderLibrary(),
                           worker};
    serve::CardPoller poller(service);
    service.poller = &poller;
    serve::SharedReaderJob cardReads(io, worker, limits.waitingPerJob,
                                     [&service] { return serve::cardReadJob(service); });
    service.cardReads = &cardReads;
    serve::SharedReaderJob statusSearches(io, worker, limits.waitingPerJob,
                                          [&service] { return serve::statusJob(service); });
    service.statusSearches = &statusSearches;

    boost::asio::signal_set stopSignals(io, SIGINT, SIGTERM);
    stopSignals.async_wait([&](const boost::system::error_code&, int) {
        listener.stop();
        io.stop();
    });
    listener.start(service);
    std::cout << "http://127.0.0.1:" << port << "/" << std::endl;
    std::cerr << "idcard-serve " << serve::serviceVersion() << ": reader "
              << cabi::portName(options.readerPort) << ", " << origins.size()
              << " allowed origin(s) besides its own"
              << (config.file ? ", configuration " + base::utf8FromPath(*config.file)
                              : std::string())
              << '\n';
    io.run();
    // No reader job may run once the objects it refers to start going.
    worker.stop();
    return 0;
}
