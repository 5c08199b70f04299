// The Read button's command: brings a serial reader to the chosen speed,
// queries the security module, finds, selects and reads the card, decodes
// the photo, writes "zp1.bmp", shows the picture and then the report.
// Every step's result is checked at once; the first failure ends the
// command with one message box naming the step and its result.
#pragma once

#include <optional>
#include <string>

#include "reader/readerlibrary.h"
#include "reader/readerview.h"
#include "reader/readsteps.h"

namespace reader {

// How one run ended, for a caller that wants more than the view shows: the
// window ignores it, idcard-read prints from it.
struct ReadCommandOutcome {
    // The library steps as they ran: the first failed step, the text record
    // and the decoded photo as far as they were read.
    CardReadOutcome steps;
    // The text of the message box the run ended with; nullopt when the run
    // showed the picture and the report. The message of `steps.failure`
    // when a step failed; the photo file's message when "zp1.bmp" came out
    // short.
    std::optional<std::u16string> message;
};

// Runs one read on `view`. Holds no state between runs; every buffer is
// zero-filled at the start of the run. A base::PlatformError raised while
// creating "zp1.bmp" or loading the picture leaves this function unhandled,
// with both displays cleared.
ReadCommandOutcome ReadCommand(ReaderView& view, const ReaderLibrary& library = linkedReaderLibrary());

}  // namespace reader
