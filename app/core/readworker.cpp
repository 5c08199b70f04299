#include "app/core/readworker.h"

#include <utility>

namespace app {

ReadWorker::~ReadWorker() {
    if (m_worker.joinable()) m_worker.join();
}

void ReadWorker::start(const reader::ReaderLibrary& library, reader::ReadRequest request,
                       std::function<void()> ended) {
    m_outcome = {};
    m_error = nullptr;
    m_worker = std::thread([this, &library, request, ended = std::move(ended)] {
        try {
            m_outcome = reader::runRead(library, request);
        } catch (...) {
            m_error = std::current_exception();
        }
        ended();
    });
}

reader::CardReadOutcome ReadWorker::take() {
    m_worker.join();
    if (m_error) std::rethrow_exception(std::exchange(m_error, nullptr));
    return std::move(m_outcome);
}

}  // namespace app
