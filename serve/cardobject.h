// The JSON bodies of the service's answers about a card: the card object
// (the same object as `idcard-read --json`, plus the photo), and the error
// object of a failed step. Nothing here is logged or stored.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "reader/readsteps.h"

namespace serve {

// Standard base64 with padding.
std::string base64(std::span<const std::uint8_t> bytes);

// {"step": name, "code": n, "message": text}
std::string stepFailureJson(const reader::StepFailure& failure);

// The answer to a read: either a card object or an error.
struct ReadAnswer {
    bool ok = false;   // a card object; else an error object (a step failed)
    std::string json;  // the card object's members, or the error object, as one JSON object
};

// REQUIRES: nothing. For a read that got the card's text, the card object
// {"layout": ..., field: value, ..., "photo": "data:image/bmp;base64,..."}
// with the bitmap "zp1.bmp" would hold; when the photo alone failed,
// "photo": null and "photo_error": {step, code, message}. Otherwise
// {"error": {step, code, message}}.
ReadAnswer readAnswer(const reader::CardReadOutcome& outcome);

// `object` (a JSON object) with `member` ("\"key\":value") put first.
std::string withFirstMember(std::string_view member, std::string_view object);

}  // namespace serve
