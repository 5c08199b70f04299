#include "serve/reader/readerjobs.h"

#include <boost/asio/post.hpp>
#include <boost/json/serialize.hpp>

#include "base/pathtext.h"
#include "base/ports.h"
#include "cardjson/readoutcome.h"
#include "diagnose/diagnosticsbuilder.h"
#include "serve/reader/cardobject.h"
#include "serve/reader/cardpoller.h"
#include "serve/reader/readercontext.h"
#include "serve/runtime/accesslog.h"
#include "serve/runtime/log.h"
#include "serve/runtime/serviceevents.h"
#include "serve/runtime/version.h"

namespace serve {

namespace {

boost::json::object fileObject(const reader::LibraryInUse& library) {
    if (library.file.empty()) return {{"file", nullptr}, {"ours", library.ours}};
    boost::json::object file{{"file", base::utf8FromPath(library.file)}, {"ours", library.ours}};
    // A maker's file someone else could have put there: why it is not used.
    if (!library.refused.empty()) file.emplace("refused", library.refused);
    return file;
}

}  // namespace

JobAnswer cardReadJob(const ReaderContext& context, CardPoller& poller) {
    if (!context.library.usable()) {
        tellReaderState(context, stateWithoutLibrary(context.library));
        return {503, boost::json::serialize(boost::json::object{
                         {"error", boost::json::object{{"step", "load_library"},
                                                       {"message", context.library.problem}}}})};
    }
    const auto outcome = reader::RunReadSteps(context.library, context.readerPort, context.baud);
    tellReaderState(context, stateAfterRead(outcome));
    if (outcome.failure) writeReaderLog(*outcome.failure);
    const ReadAnswer result = readAnswer(outcome);
    if (result.ok) {
        // The card in the field now, for the listeners of card events.
        boost::asio::post(context.io,
                          [&poller, event = cardEventJson(result)] { poller.cardRead(event); });
    }
    return {result.ok ? 200 : 502, result.json()};
}

namespace {

diagnose::DiagnosticsReport diagnosticsReport(const ReaderContext& context,
                                              const ServiceFacts& service) {
    diagnose::ProgramFacts facts;
    facts.program = "idcard-serve " + serviceVersion();
    facts.readerPort = context.readerPort;
    facts.baud = context.baud;
    if (!service.configFile.empty())
        facts.settingsFiles.push_back({"configuration", service.configFile});
    std::string origins;
    for (const std::string& origin : service.origins)
        origins += (origins.empty() ? "" : " ") + origin;
    facts.service = {{"port", std::to_string(service.listenPort)}, {"origins", origins}};
    const std::string lastError = service.events ? service.events->lastReaderError() : "";
    facts.service.push_back({"last error", lastError.empty() ? "none" : lastError});
    facts.logLines = recentLogLines();
    const reader::LoadedLibraries libraries{context.library, context.readerFile,
                                            context.decoderFile};
    return diagnose::buildDiagnostics(libraries, facts);
}

}  // namespace

JobAnswer diagnosticsJob(const ReaderContext& context, const ServiceFacts& service) {
    return {200, boost::json::serialize(diagnose::reportJson(diagnosticsReport(context, service)))};
}

JobAnswer diagnosticsTextJob(const ReaderContext& context, const ServiceFacts& service) {
    return {200, diagnose::reportText(diagnosticsReport(context, service))};
}

JobAnswer statusJob(const ReaderContext& context) {
    boost::json::object status{{"version", serviceVersion()},
                               {"port", base::portName(context.readerPort)},
                               {"baud", context.baud},
                               {"reader_library", fileObject(context.readerFile)},
                               {"photo_decoder", fileObject(context.decoderFile)}};
    if (!context.library.usable()) {
        tellReaderState(context, stateWithoutLibrary(context.library));
        status.emplace("card_present", nullptr);
        status.emplace("library_problem", context.library.problem);
        return {200, boost::json::serialize(status)};
    }
    const auto search = reader::searchCard(context.library, context.readerPort, context.baud);
    tellReaderState(context, stateAfterSearch(search));
    if (search.failure) {
        writeReaderLog(*search.failure);
        status.emplace("card_present", nullptr);
        status.emplace("error", cardjson::stepFailureObject(*search.failure));
    } else {
        status.emplace("card_present", search.present);
    }
    std::string json = boost::json::serialize(status);
    return {200, std::move(json)};
}

}  // namespace serve
