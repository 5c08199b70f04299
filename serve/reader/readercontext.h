// The reader as the service's reader jobs and card events use it: the
// library and the port it is asked on, the worker every job runs on, and
// the I/O context their answers are posted back to. Made once when the
// service starts and outlives every job and poller that refers to it.
#pragma once

#include <boost/asio/io_context.hpp>

#include "reader/loadedlibraries.h"
#include "reader/readerlibrary.h"
#include "serve/reader/readerstate.h"
#include "serve/reader/readerworker.h"

namespace serve {

struct ReaderContext {
    boost::asio::io_context& io;
    const reader::ReaderLibrary& library;
    ReaderWorker& worker;
    int readerPort;  // 1001 or 1..16
    int baud;
    // Told of the reader after each search and read, on the worker; may be
    // empty.
    ReaderStateSink readerStateChanged = {};
    // The files `library` came from, for the status.
    reader::LibraryInUse readerFile = {};
    reader::LibraryInUse decoderFile = {};
};

// Tells reader.readerStateChanged, if set, of `state`.
inline void tellReaderState(const ReaderContext& reader, const ReaderState& state) {
    if (reader.readerStateChanged) reader.readerStateChanged(state);
}

}  // namespace serve
