// One command and its answer over a line.
#pragma once

#include <chrono>

#include "abi/results.h"
#include "platform/protocol/frame.h"
#include "platform/protocol/line.h"
#include "trace.h"

namespace sdtapi {

// Library results of our own (reader results are the answer's SW3).
// The library failed inside (an exception, such as running out of memory):
// nothing written. Ours alone; no device status is this small.
inline constexpr int kInternalError = 6;

// Sends `command` (after discarding stale input) and waits for the answer:
// `timeout` for its header, then the wire time of its declared length at
// `baud` plus a quarter plus `timeout`. Garbage before the answer is
// skipped. Returns 0 with the answer in `answer`, or SDT_RECEIVE_TIMEOUT (also
// when the line fails or closes) or SDT_TRANSFER_ERROR (broken frame, or a
// transfer broken off midway). Both frames, or the failure, go to `trace`
// when given.
int exchange(protocol::Line& line, protocol::Command command, int baud,
             std::chrono::milliseconds timeout, protocol::ReaderFrame& answer,
             const Trace* trace = nullptr);

}  // namespace sdtapi
