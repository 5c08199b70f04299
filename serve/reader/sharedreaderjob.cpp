#include "serve/reader/sharedreaderjob.h"

#include <boost/asio/post.hpp>
#include <mutex>
#include <vector>

#include "serve/runtime/internalfailure.h"

namespace serve {

// One run of the job. `begun` is set on the worker as the run begins, under
// the mutex that join() holds while it adds a caller: a caller is added only
// to a run that has not begun.
struct SharedReaderJob::Run {
    std::mutex mutex;
    bool begun = false;
    std::vector<Done> callers;
};

SharedReaderJob::SharedReaderJob(boost::asio::io_context& io, ReaderWorker& worker,
                                 std::size_t maxWaiting, std::function<JobAnswer()> job)
    : m_io(io), m_worker(worker), m_maxWaiting(maxWaiting), m_job(std::move(job)) {}

bool SharedReaderJob::join(Done done) {
    if (m_next) {
        std::lock_guard lock(m_next->mutex);
        if (!m_next->begun) {
            if (m_next->callers.size() >= m_maxWaiting) return false;
            m_next->callers.push_back(std::move(done));
            return true;
        }
    }
    auto run = std::make_shared<Run>();
    run->callers.push_back(std::move(done));
    const auto answerAll = [this, run](JobAnswer answer) {
        boost::asio::post(m_io, [run, answer = std::move(answer)] {
            const std::vector<Done> callers = std::move(run->callers);
            for (const Done& done : callers) done(answer);
        });
    };
    const bool queued = m_worker.submit(
        [run, answerAll, this] {
            {
                std::lock_guard lock(run->mutex);
                run->begun = true;
            }
            answerAll(m_job());
        },
        // The job failed inside the service: each caller of this run is told so.
        [run, answerAll] {
            {
                std::lock_guard lock(run->mutex);
                run->begun = true;
            }
            answerAll({500, internalFailureBody()});
        });
    if (!queued) return false;
    m_next = std::move(run);
    return true;
}

}  // namespace serve
