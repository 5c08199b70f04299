#include "serve/reader/readerjobs.h"

#include <boost/asio/post.hpp>
#include <boost/json/serialize.hpp>

#include "base/pathtext.h"
#include "base/ports.h"
#include "cardjson/readoutcome.h"
#include "diagnose/diagnosticsbuilder.h"
#include "serve/reader/cardobject.h"
#include "serve/reader/cardpoller.h"
#include "serve/reader/service.h"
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

JobAnswer cardReadJob(const Service& service) {
    if (!service.library.usable()) {
        tellReaderState(service, stateWithoutLibrary(service.library));
        return {503, boost::json::serialize(boost::json::object{
                         {"error", boost::json::object{{"step", "load_library"},
                                                       {"message", service.library.problem}}}})};
    }
    const auto outcome = reader::RunReadSteps(service.library, service.readerPort, service.baud);
    tellReaderState(service, stateAfterRead(outcome));
    if (outcome.failure) writeReaderLog(*outcome.failure);
    const ReadAnswer result = readAnswer(outcome);
    if (result.ok) {
        // The card in the field now, for the listeners of card events.
        boost::asio::post(service.io, [&service, event = cardEventJson(result)] {
            if (service.poller) service.poller->cardRead(event);
        });
    }
    return {result.ok ? 200 : 502, result.json()};
}

JobAnswer diagnosticsJob(const Service& service) {
    diagnose::ProgramFacts facts;
    facts.program = "idcard-serve " + serviceVersion();
    facts.readerPort = service.readerPort;
    facts.baud = service.baud;
    if (!service.configFile.empty())
        facts.settingsFiles.push_back({"configuration", service.configFile});
    std::string origins;
    for (const std::string& origin : service.policy.allowed())
        origins += (origins.empty() ? "" : " ") + origin;
    facts.service = {{"port", std::to_string(service.listenPort)}, {"origins", origins}};
    const std::string lastError = service.events ? service.events->lastReaderError() : "";
    facts.service.push_back({"last error", lastError.empty() ? "none" : lastError});
    facts.logLines = recentLogLines();
    const reader::LoadedLibraries libraries{service.library, service.readerFile,
                                            service.decoderFile};
    return {200, boost::json::serialize(
                     diagnose::reportJson(diagnose::buildDiagnostics(libraries, facts)))};
}

JobAnswer statusJob(const Service& service) {
    boost::json::object status{{"version", serviceVersion()},
                               {"port", base::portName(service.readerPort)},
                               {"baud", service.baud},
                               {"reader_library", fileObject(service.readerFile)},
                               {"photo_decoder", fileObject(service.decoderFile)}};
    if (!service.library.usable()) {
        tellReaderState(service, stateWithoutLibrary(service.library));
        status.emplace("card_present", nullptr);
        status.emplace("library_problem", service.library.problem);
        return {200, boost::json::serialize(status)};
    }
    const auto search = reader::SearchCard(service.library, service.readerPort, service.baud);
    tellReaderState(service, stateAfterSearch(search));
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
