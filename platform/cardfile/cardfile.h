// Card files: the human-editable description of one card, from which
// idcard-mkcard builds a card image (platform/device/cardimage.h).
//
// Format: UTF-8 text (an initial byte-order mark is ignored), one
// `key = value` per line; blank lines and lines whose first non-blank
// character is '#' are ignored. Spaces and tabs around keys and values are
// trimmed; there is no quoting and no comment after a value (a '#' inside a
// value is kept). Keys:
//   layout       standard, J or I (required)
//   <field key>  every field of that layout, by the keys of
//                card::layoutFields(), each exactly once (required; the
//                value may be empty)
//   type_mark    implied by the layout; may be omitted, or given as J or I
//                matching a J or I layout
//   portrait     image file, relative to the card file (required)
//   fingerprint  binary file of at most 1,024 bytes, relative to the card
//                file (optional; no fingerprint record when absent)
// A value longer than its field, an unknown, repeated or missing key, a
// control character in a value, or text that is not UTF-8 is an error; no
// value is ever cut short. Error messages never repeat a field's value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "card/cardtext.h"

namespace cardfile {

struct CardDescription {
    card::CardLayout layout = card::CardLayout::StandardLayout;
    card::CardTextRecord text{};             // fields placed by the layout table
    std::string portrait;                    // as written in the file (UTF-8)
    std::optional<std::string> fingerprint;  // as written in the file (UTF-8)
};

struct CardFileError {
    int line = 0;  // 1-based line the error is about; 0 for the file as a whole
    std::string message;
};

struct CardFileResult {
    std::optional<CardDescription> card;  // set exactly when error is not
    std::optional<CardFileError> error;
};

// Parses a card file's text. Pure: reads no file (portrait and fingerprint
// stay names), so any byte string is a safe input.
CardFileResult parseCardFile(std::string_view text);

// "line 3: message" or "message".
std::string describe(const CardFileError& error);

}  // namespace cardfile
