// SharedReaderJob with a job the test holds at its start: who gets which
// run's answer, and when a caller is turned away.
#include "serve/sharedreaderjob.h"

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// A job whose runs are numbered 1, 2, ... and each wait for release() to end.
class HeldJob {
public:
    serve::JobAnswer run() {
        std::unique_lock lock(m_mutex);
        const int number = ++m_begun;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_released >= number; });
        return {200, std::to_string(number)};
    }
    void waitUntilBegun(int number) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_begun >= number; });
    }
    void release(int number) {
        std::lock_guard lock(m_mutex);
        m_released = number;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_begun = 0;
    int m_released = 0;
};

TEST(SharedReaderJob, callersShareTheNextRunNeverOneAlreadyBegunAndTooManyAreTurnedAway) {
    boost::asio::io_context io;  // this thread stands for the I/O thread
    const auto busy = boost::asio::make_work_guard(io);
    serve::ReaderWorker worker(4);
    HeldJob job;
    serve::SharedReaderJob shared(io, worker, 2, [&job] { return job.run(); });
    std::vector<std::string> answers(5);
    const auto caller = [&answers](int index) {
        return [&answers, index](const serve::JobAnswer& answer) { answers[index] = answer.body; };
    };

    ASSERT_TRUE(shared.join(caller(0)));
    job.waitUntilBegun(1);
    EXPECT_TRUE(shared.join(caller(1)));  // run 1 has begun: these wait for run 2
    EXPECT_TRUE(shared.join(caller(2)));
    EXPECT_FALSE(shared.join(caller(3)));  // two wait already

    job.release(1);
    job.waitUntilBegun(2);
    EXPECT_TRUE(shared.join(caller(4)));  // run 2 has begun: waits for run 3
    job.release(3);
    while (answers[4].empty()) io.run_one();
    worker.stop();

    EXPECT_EQ(answers, (std::vector<std::string>{"1", "2", "2", "", "3"}));
}

}  // namespace
