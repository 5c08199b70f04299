// A reader job many callers may ask for at once (a card read, a status
// search). A caller joins the next run of the job that has not begun yet,
// starting one when there is none, and every caller of a run gets that
// run's answer. So the reader runs the job once for all who asked while the
// previous run went on, and no caller ever gets the answer of a run that
// began before it asked. join() and the answers are on the I/O thread; the
// job runs on the reader's worker.
#pragma once

#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "serve/reader/readerworker.h"

namespace serve {

// What a reader job answers: an HTTP status and a JSON body.
struct JobAnswer {
    int status = 0;
    std::string body;
};

class SharedReaderJob {
public:
    using Done = std::function<void(const JobAnswer&)>;

    // `job` runs on `worker`; at most `maxWaiting` callers wait for a run
    // that has not begun. `io`, `worker` and this object must outlive the
    // runs (the service stops the worker before they go).
    SharedReaderJob(boost::asio::io_context& io, ReaderWorker& worker, std::size_t maxWaiting,
                    std::function<JobAnswer()> job);
    SharedReaderJob(const SharedReaderJob&) = delete;
    SharedReaderJob& operator=(const SharedReaderJob&) = delete;

    // Queues `done` for the next run not yet begun. False, and `done`
    // dropped, when `maxWaiting` callers wait for it already or the worker
    // takes no more jobs. A run whose job throws answers its callers 500
    // with an "internal" error (internalfailure.h).
    bool join(Done done);

private:
    struct Run;

    boost::asio::io_context& m_io;
    ReaderWorker& m_worker;
    const std::size_t m_maxWaiting;
    const std::function<JobAnswer()> m_job;
    std::shared_ptr<Run> m_next;  // the run callers join; it may have begun meanwhile
};

}  // namespace serve
