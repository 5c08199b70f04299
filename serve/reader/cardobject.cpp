#include "serve/reader/cardobject.h"

#include <boost/json/serialize.hpp>

#include "cardjson/readoutcome.h"

namespace serve {

std::string stepFailureJson(const reader::StepFailure& failure) {
    return boost::json::serialize(cardjson::stepFailureObject(failure));
}

std::string ReadAnswer::json() const {
    return boost::json::serialize(body);
}

boost::json::object withFirstMember(std::string_view key, boost::json::value value,
                                    const boost::json::object& object) {
    boost::json::object out;
    out.reserve(object.size() + 1);
    out.emplace(key, std::move(value));
    for (const auto& member : object) out.emplace(member.key(), member.value());
    return out;
}

std::string cardEventJson(const ReadAnswer& answer) {
    return boost::json::serialize(withFirstMember("event", "card", answer.body));
}

ReadAnswer readAnswer(const reader::CardReadOutcome& outcome) {
    if (!outcome.textRead)
        return {false, {{"error", cardjson::stepFailureObject(*outcome.failure)}}};

    return {true, cardjson::cardObject(outcome, cardjson::DecodedPhoto::DataUrl)};
}

}  // namespace serve
