#include "serve/reader/cardobject.h"

#include <boost/json/serialize.hpp>

#include "card/cardtext.h"
#include "cardjson/cardjson.h"
#include "cardjson/photorecord.h"
#include "photo/photobuild.h"
#include "reader/portproblem.h"

namespace serve {

boost::json::object stepFailureObject(const reader::StepFailure& failure) {
    boost::json::object object{{"step", reader::readStepName(failure.step)},
                               {"code", failure.code},
                               {"message", cardjson::jsonText(failure.message)}};
    if (const auto& problem = failure.portProblem) {
        object.emplace("port_problem",
                       boost::json::object{{"cause", reader::portCauseName(problem->cause)},
                                           {"system_error", problem->systemError},
                                           {"text", reader::portProblemText(*problem)}});
    }
    return object;
}

std::string stepFailureJson(const reader::StepFailure& failure) {
    return boost::json::serialize(stepFailureObject(failure));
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
    if (!outcome.textRead) return {false, {{"error", stepFailureObject(*outcome.failure)}}};

    boost::json::object card = cardjson::cardObject(card::DecodeCardText(outcome.text));
    if (outcome.failure) {  // the photo could not be decoded
        cardjson::addUndecodedPhoto(card, stepFailureObject(*outcome.failure), outcome.photoRecord);
    } else {
        card.emplace("photo", "data:image/bmp;base64," + cardjson::base64(photo::BuildPhotoBitmap(
                                                             outcome.decodedPhoto.data())));
    }
    return {true, std::move(card)};
}

}  // namespace serve
