// The service's log: lines of text, each stamped with the time it was
// written. What goes into a line is chosen by its writers (accesslog.h):
// never a card's data or anything else a caller sent.
//
// Lines go out on a thread of their own (LogWriter), so that a slow or
// stopped output (a console held in selection mode, a full disk) never
// holds up serving: besides the lines being handed out, at most `capacity`
// wait; further ones are dropped and counted, and the count is written
// before the next line that fits (or at the end).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace serve {

struct LogRecord {
    std::chrono::system_clock::time_point when;
    std::string text;  // one line, without its line end
};

// "2026-01-02T03:04:05Z", the record's time in UTC.
std::string utcStamp(std::chrono::system_clock::time_point when);
// "2026-01-02T11:04:05+08:00": `when` shown `offsetMinutes` east of UTC.
std::string offsetStamp(std::chrono::system_clock::time_point when, int offsetMinutes);
// offsetStamp at this machine's local offset at `when`.
std::string localStamp(std::chrono::system_clock::time_point when);

// Sends `text`, stamped now, to the log: to the LogWriter in place, else
// straight to standard error as "UTC-stamp text\n". Safe from any thread.
void writeLog(std::string text);

// The last `kRecentLines` lines sent to the log, stamped as standard error
// shows them, oldest first: for the diagnostics report. Safe from any thread.
inline constexpr std::size_t kRecentLines = 50;
std::vector<std::string> recentLogLines();

// Takes the log's lines for its lifetime and hands each to `output` on a
// thread of its own, in the order written. One at a time: a second one
// made while another lives is a programming error. Every thread that
// writes to the log must be done before it goes.
class LogWriter {
public:
    using Output = std::function<void(const LogRecord&)>;

    LogWriter(Output output, std::size_t capacity = 10000);
    // Hands on what is still queued, then gives the log back to standard error.
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Queues `record`; never waits for the output. Safe from any thread.
    void write(LogRecord record);

private:
    // REQUIRES: m_mutex held. The line telling how many were dropped; resets the count.
    LogRecord droppedNote(std::chrono::system_clock::time_point when);
    void run();

    const Output m_output;
    const std::size_t m_capacity;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<LogRecord> m_queue;
    std::size_t m_dropped = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

// Standard error's output for LogWriter: "UTC-stamp text\n".
void writeToStandardError(const LogRecord& record);

}  // namespace serve
