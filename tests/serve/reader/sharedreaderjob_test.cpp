// SharedReaderJob with a job the test holds at its start: who gets which
// run's answer, and when a caller is turned away; a job that throws, on
// the worker and through SharedReaderJob.
#include "serve/reader/sharedreaderjob.h"

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <condition_variable>
#include <future>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "serve/runtime/log.h"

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

// A job that throws ends neither the worker nor the service: its `failed`
// runs, the log names the exception's type and nothing of its text, and
// the next job runs. Whatever the job threw.
TEST(ReaderWorker, aJobThatThrowsIsLoggedByItsTypeAndTheNextJobRuns) {
    const struct {
        const char* what;
        std::function<void()> job;
        const char* type;
    } cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, "std::bad_alloc"},
        {"a runtime error quoting data",
         [] { throw std::runtime_error("secret text of the card"); }, "std::runtime_error"},
        {"not an exception class", [] { throw 42; }, "int"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::mutex mutex;
        std::vector<std::string> lines;
        {
            serve::LogWriter log([&](const serve::LogRecord& record) {
                std::lock_guard lock(mutex);
                lines.push_back(record.text);
            });
            serve::ReaderWorker worker(4);
            std::promise<void> failedRan, nextRan;
            ASSERT_TRUE(worker.submit(c.job, [&] { failedRan.set_value(); }));
            ASSERT_TRUE(worker.submit([&] { nextRan.set_value(); }));
            failedRan.get_future().get();
            nextRan.get_future().get();
            // A failure handler that throws as well is logged, and work goes on.
            std::promise<void> afterThat;
            ASSERT_TRUE(worker.submit(c.job, [] { throw std::logic_error("again"); }));
            ASSERT_TRUE(worker.submit([&] { afterThat.set_value(); }));
            afterThat.get_future().get();
            worker.stop();
        }
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], std::string("a reader job failed inside the service: ") + c.type);
        EXPECT_EQ(lines[1], lines[0]);
        EXPECT_EQ(lines[2], "telling a failed reader job's callers failed: std::logic_error");
        for (const std::string& line : lines)
            EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    }
}

TEST(SharedReaderJob, aRunWhoseJobThrowsAnswersEachOfItsCallers500AndTheNextRunWorks) {
    boost::asio::io_context io;
    const auto busy = boost::asio::make_work_guard(io);
    serve::LogWriter log([](const serve::LogRecord&) {});
    serve::ReaderWorker worker(4);
    int runs = 0;
    serve::SharedReaderJob shared(io, worker, 4, [&runs]() -> serve::JobAnswer {
        if (++runs == 1) throw std::bad_alloc();
        return {200, "read"};
    });
    std::vector<serve::JobAnswer> answers;
    const auto caller = [&answers](const serve::JobAnswer& answer) { answers.push_back(answer); };
    ASSERT_TRUE(shared.join(caller));
    while (answers.empty()) io.run_one();
    ASSERT_TRUE(shared.join(caller));
    while (answers.size() < 2) io.run_one();
    worker.stop();

    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].status, 500);
    EXPECT_EQ(answers[0].body,
              "{\"error\":{\"step\":\"internal\",\"message\":\"the service failed inside while it "
              "worked for this request; its log says more, and the next request is served\"}}");
    EXPECT_EQ(answers[1].status, 200);
    EXPECT_EQ(answers[1].body, "read");
}

}  // namespace
