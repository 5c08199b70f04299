// The reader-library steps of one card read, in their fixed order, with the
// check of each step's result: line speed (serial ports only), security
// module identifier, card search, selection, the record read (falling back
// to the read without fingerprint when the module lacks it) and the photo
// decoding. The read command and the local service both run these steps
// and differ only in what they do with the outcome.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/cardtext.h"
#include "reader/readerlibrary.h"

namespace reader {

enum class ReadStep { GetBaud, SetBaud, SamId, FindCard, SelectCard, ReadCard, DecodePhoto };

// A stable English name: "get_baud", "set_baud", "sam_id", "find_card",
// "select_card", "read_card", "decode_photo".
std::string_view readStepName(ReadStep step);

// Why a port could not be used, as the library tells it (abi/portcheck.h).
struct PortProblem {
    int port;
    int cause;        // an SdtapiPortCause
    int systemError;  // the system's error number behind it, 0 when none
};

struct StepFailure {
    ReadStep step;
    int code;                // the library's (or decoder's) result
    std::u16string message;  // the message the window shows for it
    // For result 1 (the port cannot be used), the cause, asked of the
    // library right after the failure; nullopt when it cannot tell.
    std::optional<PortProblem> portProblem = std::nullopt;
};

struct CardReadOutcome {
    // The first failed step; nullopt when every step succeeded.
    std::optional<StepFailure> failure;
    // True once the card's records were read: `text` is then the first 256
    // bytes of the zero-filled text buffer, whatever length the library gave.
    bool textRead = false;
    card::CardTextRecord text{};
    // The decoder's output buffer (photo::kDecodedPhotoBufferBytes bytes)
    // when the photo was decoded; empty otherwise.
    std::vector<std::uint8_t> decodedPhoto;
    // The photo record as the library gave it (its length as the library
    // told, at most the buffer's 1,025 bytes) when the decoder failed on it;
    // empty otherwise.
    std::vector<std::uint8_t> photoRecord;
};

// Runs the steps on `port`. `desiredBaud`: the speed a serial port
// (base::isSerialPort) is brought to; ignored for any other port, for which
// it may be nullopt (a serial port without one is asked for speed 0, which
// a library refuses). Every buffer handed to the library is zero-filled at
// the start of the run. Stops at the first
// failure; a photo decoding failure leaves the text read. A library that is
// not usable() throws base::PlatformError with its `problem` before any call.
CardReadOutcome RunReadSteps(const ReaderLibrary& library, int port,
                             std::optional<int> desiredBaud);

struct CardSearch {
    bool present = false;  // a card answered the search
    std::optional<StepFailure>
        failure;  // a speed step, or a search result other than found or no card
};

// Whether a serial port's line speed is set before the exchange. Skipping it
// saves one exchange each time, and is right only while the device is known
// to run at the desired speed.
enum class SpeedStep { Set, Skip };

// The first steps of a read only: the line speed (serial ports) and a card
// search. "No card" (128) is an answer, not a failure.
CardSearch searchCard(const ReaderLibrary& library, int port, std::optional<int> desiredBaud,
                      SpeedStep speedStep = SpeedStep::Set);

// Selects the card again without a search: the line speed (serial ports, as
// `speedStep` says) and the selection. A reader selects only a card found by
// its last search, and a card put in the field since (or taken away) ends
// that, so `present` tells that the card the last search found is still
// there; "no card" (128) is an answer; any other result is the failure of
// the select step, which leaves open what the field holds.
CardSearch reselectCard(const ReaderLibrary& library, int port, std::optional<int> desiredBaud,
                        SpeedStep speedStep);

}  // namespace reader
