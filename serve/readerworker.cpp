#include "serve/readerworker.h"

namespace serve {

ReaderWorker::ReaderWorker(std::size_t capacity)
    : m_capacity(capacity), m_thread([this] { run(); }) {}

ReaderWorker::~ReaderWorker() {
    stop();
}

void ReaderWorker::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_jobs.clear();
    }
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
}

bool ReaderWorker::submit(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping || m_jobs.size() >= m_capacity) return false;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

void ReaderWorker::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty()) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        ++m_jobsBegun;
        job();
    }
}

}  // namespace serve
