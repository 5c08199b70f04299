// The Read button's command: brings a serial reader to the chosen speed,
// queries the security module, finds, selects and reads the card, decodes
// the photo, writes "zp1.bmp", shows the picture and then the report.
// Every step's result is checked at once; the first failure ends the
// command with one message box naming the step and its result.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "photo/photobuild.h"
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
// with both displays cleared. The same as finishRead(view,
// runRead(library, beginRead(view))): the command in one call on one
// thread, as the design names it; the programs run its three parts (a
// window keeps its thread free, idcard-read reports each end), and the
// tests hold the parts to it.
ReadCommandOutcome ReadCommand(ReaderView& view,
                               const ReaderLibrary& library = loadedReaderLibrary());

// The read command in three parts, for a window that keeps its own thread
// free while the library works: beginRead and finishRead call the view and
// run on its thread; runRead calls only the library and may run on any
// thread in between. Together they call the view and the library exactly
// as ReadCommand does, in the same order.

// What the library steps need from the view, asked before they start.
struct ReadRequest {
    int port = 0;
    // The view's speed, asked for a serial port only (base::isSerialPort).
    std::optional<int> baud;
};

// Clears both displays and asks the view for the port and, for a serial
// port, the speed. Lets what GetPortBaud throws leave, with both displays
// cleared and no library function called.
ReadRequest beginRead(ReaderView& view);

// The library steps of `request` (RunReadSteps); touches no view.
CardReadOutcome runRead(const ReaderLibrary& library, const ReadRequest& request);

// Shows `steps` on `view`: the failed step's message box, or the photo
// written to `photoFile` ("zp1.bmp" in the working directory for the
// window), the picture loaded from it and the report set. Throws as
// ReadCommand does.
ReadCommandOutcome finishRead(ReaderView& view, CardReadOutcome steps,
                              const std::filesystem::path& photoFile = photo::kPhotoFileName);

}  // namespace reader
