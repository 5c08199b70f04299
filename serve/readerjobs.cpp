#include "serve/readerjobs.h"

#include <boost/json/serialize.hpp>

#include "abi/ports.h"
#include "serve/accesslog.h"
#include "serve/cardobject.h"
#include "serve/service.h"

namespace serve {

JobAnswer cardReadJob(const Service& service) {
    const auto outcome = reader::RunReadSteps(service.library, service.readerPort,
                                              [&service] { return service.baud; });
    tellReaderState(service, stateAfterRead(outcome));
    if (outcome.failure) writeReaderLog(*outcome.failure);
    const ReadAnswer result = readAnswer(outcome);
    return {result.ok ? 200 : 502, result.json()};
}

JobAnswer statusJob(const Service& service) {
    const auto search = reader::SearchCard(service.library, service.readerPort,
                                           [&service] { return service.baud; });
    tellReaderState(service, stateAfterSearch(search));
    boost::json::object status{{"version", serviceVersion()},
                               {"port", cabi::portName(service.readerPort)},
                               {"baud", service.baud}};
    if (search.failure) {
        writeReaderLog(*search.failure);
        status.emplace("card_present", nullptr);
        status.emplace("error", stepFailureObject(*search.failure));
    } else {
        status.emplace("card_present", search.present);
    }
    std::string json = boost::json::serialize(status);
    return {200, std::move(json)};
}

}  // namespace serve
