// One command and its answer over a line.
#pragma once

#include <chrono>

#include "platform/protocol/frame.h"
#include "platform/protocol/line.h"

namespace sdtapi {

// Library results of our own (reader results are the answer's SW3).
inline constexpr int kPortError = 1;
inline constexpr int kReceiveTimeout = 2;
inline constexpr int kTransferError = 3;
inline constexpr int kNoSpeedAnswered = 5;
inline constexpr int kInternalError = 6;  // the library failed inside (out of memory); nothing written

// Sends `command` (after discarding stale input) and waits for the answer:
// `timeout` for its header, then the wire time of its declared length at
// `baud` plus a quarter plus `timeout`. Garbage before the answer is
// skipped. Returns 0 with the answer in `answer`, or kReceiveTimeout (also
// when the line fails or closes) or kTransferError (broken frame).
int exchange(protocol::Line& line, protocol::Command command, int baud,
             std::chrono::milliseconds timeout, protocol::ReaderFrame& answer);

}  // namespace sdtapi
