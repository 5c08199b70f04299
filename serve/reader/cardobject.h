// The JSON of the service's answers about a card: the card object (the same
// object as `idcard-read --json`, plus the photo), and the error object of a
// failed step. Nothing here is logged or stored.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "reader/readsteps.h"

namespace serve {

// {"step": name, "code": n, "message": text}, and for a port that cannot be
// used, when the library tells why, "port_problem": {"cause": name,
// "system_error": n, "text": words} (reader/portproblem.h).
boost::json::object stepFailureObject(const reader::StepFailure& failure);
// stepFailureObject serialized.
std::string stepFailureJson(const reader::StepFailure& failure);

// The answer to a read: either a card object or an error.
struct ReadAnswer {
    bool ok = false;           // a card object; else an error object (a step failed)
    boost::json::object body;  // the card object, or the error object
    std::string json() const;  // `body` serialized
};

// REQUIRES: nothing. For a read that got the card's text, the card object
// {"layout": ..., field: value, ..., "photo": "data:image/bmp;base64,..."}
// with the bitmap "zp1.bmp" would hold; when the photo could not be decoded,
// "photo": null and "photo_error": {step, code, message}. Otherwise
// {"error": {step, code, message}}.
ReadAnswer readAnswer(const reader::CardReadOutcome& outcome);

// REQUIRES: answer.ok. {"event": "card"} followed by the card object's
// members: the card event of the service's WebSocket.
std::string cardEventJson(const ReadAnswer& answer);

// `object` with the member `key`: `value` put first.
boost::json::object withFirstMember(std::string_view key, boost::json::value value,
                                    const boost::json::object& object);

}  // namespace serve
