#include "serve/cardobject.h"

#include <boost/json/serialize.hpp>

#include "card/cardtext.h"
#include "cardjson/cardjson.h"
#include "photo/photobuild.h"
#include "reader/portproblem.h"

namespace serve {

std::string base64(std::span<const std::uint8_t> bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int shift : {18, 12, 6, 0}) out += kAlphabet[(n >> shift) & 63];
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        const unsigned n = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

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

ReadAnswer readAnswer(const reader::CardReadOutcome& outcome) {
    if (!outcome.textRead) return {false, {{"error", stepFailureObject(*outcome.failure)}}};

    boost::json::object card = cardjson::cardObject(card::DecodeCardText(outcome.text));
    if (outcome.failure) {  // the photo could not be decoded
        card.emplace("photo", nullptr);
        card.emplace("photo_error", stepFailureObject(*outcome.failure));
    } else {
        card.emplace("photo", "data:image/bmp;base64," +
                                  base64(photo::BuildPhotoBitmap(outcome.decodedPhoto.data())));
    }
    return {true, std::move(card)};
}

}  // namespace serve
