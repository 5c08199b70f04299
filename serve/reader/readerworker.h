// The one thread that talks to the reader. Jobs run one at a time in the
// order they came; at most `capacity` wait behind the running one, and a
// job that finds the queue full is refused at once (the caller answers 503).
// A job that throws never ends the thread: the exception's type is logged
// (nothing else of it: its text might quote what the job handled), the
// job's `failed` runs in its place, and the next job runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace serve {

// Told on the worker thread how each job ended; either may be empty.
struct JobOutcomes {
    // A job threw: the line to log ("a reader job failed inside the
    // service: std::bad_alloc"), in place of the log. Must not throw.
    std::function<void(const std::string& line)> failed;
    // A job ran to its end. Must not throw.
    std::function<void()> succeeded;
};

class ReaderWorker {
public:
    explicit ReaderWorker(std::size_t capacity, JobOutcomes outcomes = {});
    // As stop().
    ~ReaderWorker();
    ReaderWorker(const ReaderWorker&) = delete;
    ReaderWorker& operator=(const ReaderWorker&) = delete;

    // Queues `job` to run on the worker thread; false (and `job` dropped)
    // when `capacity` jobs are already waiting. When `job` throws, `failed`
    // (if set) runs on the worker thread, so that whoever waits for the
    // job is answered; an exception from `failed` is logged and dropped.
    // Safe from any thread.
    bool submit(std::function<void()> job, std::function<void()> failed = {});

    // Drops the jobs still waiting, lets the running one end and joins the
    // thread; later submits are refused. Idempotent.
    void stop();

    // As stop(), but waits at most `limit` for the running job to end.
    // False when it did not: the thread is left to itself, still inside the
    // job (a reader library that never returns), and the process must end
    // at once, since the job may still use what it was given.
    bool stopWithin(std::chrono::milliseconds limit);

    // The number of jobs begun so far, the calling one included. Only for a
    // job to call: it lets a job tell whether others ran since its last run.
    std::uint64_t jobsBegun() const { return m_jobsBegun; }

private:
    struct Job {
        std::function<void()> run;
        std::function<void()> failed;
    };

    void run();
    void logFailure(const char* what) noexcept;

    const std::size_t m_capacity;
    const JobOutcomes m_outcomes;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    bool m_finished = false;  // the thread has left run()
    std::condition_variable m_ended;
    std::uint64_t m_jobsBegun = 0;  // touched on the worker thread only
    std::thread m_thread;
};

}  // namespace serve
