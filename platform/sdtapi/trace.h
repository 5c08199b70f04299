// The frame trace for field diagnosis (SDTAPI_TRACE=FILE): one line per
// frame each way, appended to the file: time (UTC), port, transport,
// direction, command or status, lengths. It never holds a byte of a
// frame's data: the text, photo, fingerprint and identifier appear as
// their lengths only, so a user may send the file without sending anyone's
// data. The file is this account's own regular file, or made so (mode
// 0600): a symbolic link, another account's file or anything but a regular
// file is refused (tracefile.h). A file that cannot be written or is
// refused loses its lines and nothing else.
#pragma once

#include <cstddef>
#include <string>

#include "platform/protocol/frame.h"

namespace sdtapi {

struct Trace {
    std::string file;  // UTF-8; empty: nothing is traced
    int port = 0;
    std::string transport;  // "serial", "usb", "virtual"
};

// The host's frame as sent (`frameBytes` in all).
void traceCommand(const Trace& trace, protocol::Command command, std::size_t frameBytes);

// The answer to `command` as decoded (`frameBytes` in all).
void traceAnswer(const Trace& trace, protocol::Command command, const protocol::ReaderFrame& answer,
                 std::size_t frameBytes);

// No usable answer to `command`: the library's result (2 or 3) and how many
// bytes had come in.
void traceFailure(const Trace& trace, protocol::Command command, int result, std::size_t bytesIn);

// The line traceAnswer() writes, without its time: for tests.
std::string answerText(protocol::Command command, const protocol::ReaderFrame& answer,
                       std::size_t frameBytes);

}  // namespace sdtapi
