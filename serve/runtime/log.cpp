#include "serve/runtime/log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/consoletext.h"
#include "serve/runtime/localoffset.h"

namespace serve {
namespace {

std::atomic<LogWriter*> g_writer{nullptr};

std::mutex g_recentMutex;
std::deque<std::string> g_recent;

void keepRecent(const LogRecord& record) {
    std::lock_guard lock(g_recentMutex);
    g_recent.push_back(utcStamp(record.when) + " " + record.text);
    if (g_recent.size() > kRecentLines) g_recent.pop_front();
}

std::tm utcFields(std::time_t seconds) {
    std::tm fields{};
#ifdef _WIN32
    gmtime_s(&fields, &seconds);
#else
    gmtime_r(&seconds, &fields);
#endif
    return fields;
}

std::string dateAndTime(const std::tm& fields) {
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &fields);
    return text;
}

}  // namespace

std::string utcStamp(std::chrono::system_clock::time_point when) {
    return dateAndTime(utcFields(std::chrono::system_clock::to_time_t(when))) + "Z";
}

std::string offsetStamp(std::chrono::system_clock::time_point when, int offsetMinutes) {
    const std::time_t shifted = std::chrono::system_clock::to_time_t(when) + offsetMinutes * 60;
    const int size = std::abs(offsetMinutes);
    char offset[8];
    std::snprintf(offset, sizeof offset, "%c%02d:%02d", offsetMinutes < 0 ? '-' : '+',
                  size / 60 % 100, size % 60);
    return dateAndTime(utcFields(shifted)) + offset;
}

std::string localStamp(std::chrono::system_clock::time_point when) {
    return offsetStamp(when, localOffsetMinutes(when));
}

void writeToStandardError(const LogRecord& record) {
    // A console gets it as text (UTF-16 on Windows), a file or pipe as UTF-8.
    base::writeText(stderr, utcStamp(record.when) + " " + record.text + "\n");
}

std::vector<std::string> recentLogLines() {
    std::lock_guard lock(g_recentMutex);
    return {g_recent.begin(), g_recent.end()};
}

void writeLog(std::string text) {
    LogRecord record{std::chrono::system_clock::now(), std::move(text)};
    keepRecent(record);
    if (LogWriter* writer = g_writer.load()) {
        writer->write(std::move(record));
    } else {
        writeToStandardError(record);
    }
}

LogWriter::LogWriter(Output output, std::size_t capacity)
    : m_output(std::move(output)), m_capacity(capacity < 2 ? 2 : capacity) {
    m_thread = std::thread([this] { run(); });
    g_writer.store(this);
}

LogWriter::~LogWriter() {
    // A writer that took this one's place keeps it.
    LogWriter* self = this;
    g_writer.compare_exchange_strong(self, nullptr);
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        if (m_dropped > 0) m_queue.push_back(droppedNote(std::chrono::system_clock::now()));
    }
    m_wake.notify_one();
    m_thread.join();
}

void LogWriter::write(LogRecord record) {
    {
        std::lock_guard lock(m_mutex);
        const std::size_t needed = m_dropped > 0 ? 2 : 1;
        if (m_queue.size() + needed > m_capacity) {
            ++m_dropped;
            return;
        }
        if (m_dropped > 0) m_queue.push_back(droppedNote(record.when));
        m_queue.push_back(std::move(record));
    }
    m_wake.notify_one();
}

LogRecord LogWriter::droppedNote(std::chrono::system_clock::time_point when) {
    LogRecord note{
        when, std::to_string(m_dropped) + " log line(s) dropped: the log's output did not keep up"};
    m_dropped = 0;
    return note;
}

void LogWriter::run() {
    for (;;) {
        std::deque<LogRecord> batch;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty()) return;
            batch.swap(m_queue);
        }
        for (const LogRecord& record : batch) m_output(record);
    }
}

}  // namespace serve
