#include "cardjson/readoutcome.h"

#include "card/cardtext.h"
#include "cardjson/cardjson.h"
#include "cardjson/photorecord.h"
#include "photo/photobuild.h"
#include "reader/portproblem.h"

namespace cardjson {

boost::json::object stepFailureObject(const reader::StepFailure& failure) {
    boost::json::object object{{"step", reader::readStepName(failure.step)},
                               {"code", failure.code},
                               {"message", jsonText(failure.message)}};
    if (const auto& problem = failure.portProblem) {
        object.emplace("port_problem",
                       boost::json::object{{"cause", reader::portCauseName(problem->cause)},
                                           {"system_error", problem->systemError},
                                           {"text", reader::portProblemText(*problem)}});
    }
    return object;
}

boost::json::object cardObject(const reader::CardReadOutcome& outcome, DecodedPhoto decoded) {
    boost::json::object card = cardObject(card::DecodeCardText(outcome.text));
    if (outcome.failure)
        addUndecodedPhoto(card, stepFailureObject(*outcome.failure), outcome.photoRecord);
    else if (decoded == DecodedPhoto::DataUrl)
        card.emplace("photo", "data:image/bmp;base64," +
                                  base64(photo::buildPhotoBitmap(outcome.decodedPhoto.data())));
    return card;
}

}  // namespace cardjson
