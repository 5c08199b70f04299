#include "serve/readerjobs.h"

#include "serve/cardobject.h"
#include "serve/service.h"

namespace serve {

JobAnswer cardReadJob(const Service& service) {
    const auto outcome = reader::RunReadSteps(service.library, service.readerPort,
                                              [&service] { return service.baud; });
    ReadAnswer result = readAnswer(outcome);
    return {result.ok ? 200 : 502, std::move(result.json)};
}

JobAnswer statusJob(const Service& service) {
    const auto search = reader::SearchCard(service.library, service.readerPort,
                                           [&service] { return service.baud; });
    std::string json =
        "{\"version\":\"" + serviceVersion() + "\",\"port\":\"" +
        (reader::isSerialPort(service.readerPort) ? "COM" + std::to_string(service.readerPort)
                                                  : std::string("USB")) +
        "\",\"baud\":" + std::to_string(service.baud) + ",\"card_present\":";
    if (search.failure)
        json += "null,\"error\":" + stepFailureJson(*search.failure);
    else
        json += search.present ? "true" : "false";
    json += '}';
    return {200, std::move(json)};
}

}  // namespace serve
