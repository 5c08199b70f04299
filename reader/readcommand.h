// The Read button's command: brings a serial reader to the chosen speed,
// queries the security module, finds, selects and reads the card, decodes
// the photo, writes "zp1.bmp", shows the picture and then the report.
// Every step's result is checked at once; the first failure ends the
// command with one message box naming the step and its result.
#pragma once

#include "reader/readerlibrary.h"
#include "reader/readerview.h"

namespace reader {

// Runs one read on `view`. Holds no state between runs; every buffer is
// zero-filled at the start of the run. A base::PlatformError raised while
// creating "zp1.bmp" or loading the picture leaves this function unhandled,
// with both displays cleared.
void ReadCommand(ReaderView& view, const ReaderLibrary& library = linkedReaderLibrary());

}  // namespace reader
