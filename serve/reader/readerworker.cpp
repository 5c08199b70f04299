#include "serve/reader/readerworker.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

#if defined(__GNUC__)
#include <cxxabi.h>
#endif

#include "serve/runtime/log.h"

namespace serve {
namespace {

// The type of the exception being handled, readable where the compiler tells it.
std::string currentExceptionType() {
#if defined(__GNUC__)
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) return "unknown";
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> readable(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
    return status == 0 && readable ? readable.get() : type->name();
#else
    return "unknown";
#endif
}

}  // namespace

// Logs `what` and the type of the exception being handled, through
// m_outcomes.failed when set; when even that fails (no memory left),
// nothing is logged. Only inside a handler.
void ReaderWorker::logFailure(const char* what) noexcept {
    try {
        std::string line = what + currentExceptionType();
        if (m_outcomes.failed)
            m_outcomes.failed(line);
        else
            writeLog(std::move(line));
    } catch (...) {
    }
}

ReaderWorker::ReaderWorker(std::size_t capacity, JobOutcomes outcomes)
    : m_capacity(capacity), m_outcomes(std::move(outcomes)), m_thread([this] { run(); }) {}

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

bool ReaderWorker::stopWithin(std::chrono::milliseconds limit) {
    {
        std::unique_lock lock(m_mutex);
        m_stopping = true;
        m_jobs.clear();
        m_wake.notify_one();
        if (!m_ended.wait_for(lock, limit, [this] { return m_finished; })) {
            if (m_thread.joinable()) m_thread.detach();
            return false;
        }
    }
    if (m_thread.joinable()) m_thread.join();
    return true;
}

bool ReaderWorker::submit(std::function<void()> job, std::function<void()> failed) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping || m_jobs.size() >= m_capacity) return false;
        m_jobs.push_back({std::move(job), std::move(failed)});
    }
    m_wake.notify_one();
    return true;
}

void ReaderWorker::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty()) {
                m_finished = true;
                m_ended.notify_all();
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        ++m_jobsBegun;
        try {
            job.run();
            if (m_outcomes.succeeded) m_outcomes.succeeded();
        } catch (...) {
            logFailure("a reader job failed inside the service: ");
            if (job.failed) {
                try {
                    job.failed();
                } catch (...) {
                    logFailure("telling a failed reader job's callers failed: ");
                }
            }
        }
    }
}

}  // namespace serve
