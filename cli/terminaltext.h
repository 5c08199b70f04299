// The card's text as a terminal receives it: a card's field may hold any
// code unit, and a terminal acts on some of them (escape sequences, a
// carriage return or line feed starting a line of the card's making, a
// bidirectional override reordering what follows). Those never reach it.
#pragma once

#include <string>
#include <string_view>

#include "card/cardtext.h"

namespace cli {

// `text` with each C0 control (U+0000-U+001F), DEL (U+007F), C1 control
// (U+0080-U+009F), bidirectional embedding or override (U+202A-U+202E) and
// bidirectional isolate (U+2066-U+2069) replaced by U+FFFD.
std::u16string terminalSafe(std::u16string_view text);

// The report the window shows (card::BuildCardReport), each field's value
// made terminalSafe; the report's own labels and line ends stay as they are.
std::u16string terminalReport(const card::CardTextRecord& record);

}  // namespace cli
