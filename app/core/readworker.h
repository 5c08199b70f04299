// The library part of a read (reader::runRead) on a thread of its own, so
// that the window's thread keeps handling its messages while a reader takes
// its time to answer. The window begins and finishes the read on its own
// thread (reader::beginRead, reader::finishRead); this class only carries
// the request to the worker and the outcome back. Both windows use it.
#pragma once

#include <exception>
#include <functional>
#include <thread>

#include "reader/readcommand.h"
#include "reader/readerlibrary.h"

namespace app {

class ReadWorker {
public:
    ReadWorker() = default;
    ReadWorker(const ReadWorker&) = delete;
    ReadWorker& operator=(const ReadWorker&) = delete;
    // Waits for a running read to end; its outcome is dropped.
    ~ReadWorker();

    // True from start() until take().
    bool busy() const { return m_worker.joinable(); }

    // Runs reader::runRead(library, request) on a new thread, then calls
    // `ended` on that thread; `ended` must only hand the news to the
    // window's thread (post a message, queue a call), never call the view.
    // `library` must stay alive until take() or the destructor.
    // REQUIRES: !busy().
    void start(const reader::ReaderLibrary& library, reader::ReadRequest request,
               std::function<void()> ended);

    // Waits for the thread to end and hands over the steps' outcome; rethrows
    // the exception the steps ended with, if any. busy() is false afterwards.
    // REQUIRES: busy().
    reader::CardReadOutcome take();

private:
    std::thread m_worker;
    // Written by the worker, read after joining it.
    reader::CardReadOutcome m_outcome;
    std::exception_ptr m_error;
};

}  // namespace app
