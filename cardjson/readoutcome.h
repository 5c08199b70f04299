// A read's outcome as JSON: the one place where a read becomes the card
// object that `idcard-read --json` prints and the local service answers
// with, and where a failed step becomes its error object.
#pragma once

#include <boost/json/object.hpp>

#include "reader/readsteps.h"

namespace cardjson {

// {"step": name, "code": n, "message": text}, and for a port that cannot be
// used, when the library tells why, "port_problem": {"cause": name,
// "system_error": n, "text": words} (reader/portproblem.h).
boost::json::object stepFailureObject(const reader::StepFailure& failure);

// What the card object says of a photo that was decoded.
enum class DecodedPhoto {
    Omitted,  // nothing: the photo is the bitmap file beside the output
    DataUrl,  // "photo": "data:image/bmp;base64,..." of the bitmap "zp1.bmp" would hold
};

// REQUIRES: outcome.textRead. The card object of the card's text
// (cardObject); when the photo could not be decoded, "photo": null,
// "photo_error": the failed step's object and "photo_raw": the photo record
// in base64; otherwise the photo as `decoded` says.
boost::json::object cardObject(const reader::CardReadOutcome& outcome, DecodedPhoto decoded);

}  // namespace cardjson
