// The log: what a line holds, its time stamps, the writer thread that keeps
// a stopped output from holding up serving, and the bounded log file.
#include "serve/runtime/log.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "abi/results.h"
#include "serve/reader/readerstate.h"
#include "serve/runtime/accesslog.h"
#include "serve/runtime/logfile.h"
#include "tempdir.h"

namespace {

using namespace std::chrono_literals;

const auto kWhen = std::chrono::system_clock::from_time_t(1767323045);  // 2026-01-02 03:04:05 UTC

TEST(AccessLog, holdsOriginOwnPathStatusAndDurationOnly) {
    EXPECT_EQ(serve::accessLogText("https://desk.example.org", "/v1/card", 200, 41ms),
              "https://desk.example.org /v1/card 200 41ms");
    // A path the caller made up never reaches the log.
    EXPECT_EQ(serve::accessLogText("-", "/v1/card/999999199003070015", 404, 0ms),
              "- other 404 0ms");
    EXPECT_EQ(serve::loggedPath("/v1/status"), "/v1/status");
    EXPECT_EQ(serve::loggedPath("/V1/STATUS"), "other");
}

TEST(LogStamps, utcAndOffsetsEastAndWest) {
    EXPECT_EQ(serve::utcStamp(kWhen), "2026-01-02T03:04:05Z");
    const struct {
        int minutes;
        const char* stamp;
    } cases[] = {
        {0, "2026-01-02T03:04:05+00:00"},
        {480, "2026-01-02T11:04:05+08:00"},
        {-330, "2026-01-01T21:34:05-05:30"},
        {-600, "2026-01-01T17:04:05-10:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(serve::offsetStamp(kWhen, c.minutes), c.stamp);
    // The local stamp is some offset's stamp of the same instant.
    const std::string local = serve::localStamp(kWhen);
    ASSERT_EQ(local.size(), 25u) << local;
    const int sign = local[19] == '-' ? -1 : 1;
    const int minutes =
        sign * (std::stoi(local.substr(20, 2)) * 60 + std::stoi(local.substr(23, 2)));
    EXPECT_EQ(local, serve::offsetStamp(kWhen, minutes));
}

// Collects what a LogWriter hands out; the first line can be held back.
struct CollectingOutput {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    std::promise<void> firstEntered;
    std::shared_future<void> release;
    bool holdFirst = false;

    void operator()(const serve::LogRecord& record) {
        const bool first = [&] {
            std::lock_guard lock(mutex);
            return lines.empty();
        }();
        if (first && holdFirst) {
            firstEntered.set_value();
            release.wait();
        }
        std::lock_guard lock(mutex);
        lines.push_back(record.text);
        changed.notify_all();
    }
    void waitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return lines.size() >= count; });
    }
};

TEST(LogWriter, aStoppedOutputNeverHoldsUpWritersAndDropsAreCounted) {
    CollectingOutput output;
    output.holdFirst = true;
    std::promise<void> release;
    output.release = release.get_future().share();
    {
        serve::LogWriter writer([&output](const serve::LogRecord& r) { output(r); }, 4);
        serve::writeLog("line 0");
        output.firstEntered.get_future().wait();
        // The output is stuck in line 0: four more wait, five are dropped,
        // and none of these calls waits for the output.
        for (int i = 1; i <= 9; ++i) serve::writeLog("line " + std::to_string(i));
        release.set_value();
        output.waitFor(5);
        serve::writeLog("after");
    }
    const std::vector<std::string> expected{
        "line 0", "line 1", "line 2",
        "line 3", "line 4", "5 log line(s) dropped: the log's output did not keep up",
        "after"};
    EXPECT_EQ(output.lines, expected);
}

TEST(LogWriter, handsOnEverythingQueuedBeforeItGoesThenGivesTheLogBack) {
    CollectingOutput output;
    {
        serve::LogWriter writer([&output](const serve::LogRecord& r) { output(r); });
        for (int i = 0; i < 100; ++i) serve::writeLog("line " + std::to_string(i));
    }
    ASSERT_EQ(output.lines.size(), 100u);
    EXPECT_EQ(output.lines.back(), "line 99");

    testing::internal::CaptureStderr();
    serve::writeLog("straight to standard error");
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(written.substr(19), "Z straight to standard error\n") << written;
}

std::string fileContent(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

constexpr std::string_view kBom = "\xEF\xBB\xBF";

TEST(RotatingLogFile, notepadReadableLinesWithLocalStamps) {
    testsupport::TempDir dir;
    serve::RotatingLogFile log(dir / "日志" / "idcard-serve.log");
    log.write({kWhen, "first"});
    log.write({kWhen, "第二行"});
    const std::string stamp = serve::localStamp(kWhen);
    EXPECT_EQ(fileContent(log.path()),
              std::string(kBom) + stamp + " first\r\n" + stamp + " 第二行\r\n");
    EXPECT_EQ(log.oldPath(), dir / "日志" / "idcard-serve.old.log");
}

TEST(RotatingLogFile, staysWithinItsBoundKeepingOneOldFile) {
    testsupport::TempDir dir;
    const std::size_t lineBytes = serve::localStamp(kWhen).size() + 1 + 9 + 2;  // "line 1000"
    const std::uintmax_t bound = kBom.size() + 3 * lineBytes;  // three lines a file
    {
        serve::RotatingLogFile log(dir / "a.log", bound);
        for (int i = 0; i < 8; ++i) log.write({kWhen, "line " + std::to_string(1000 + i)});
    }
    // Lines 0-2 went with the first old file, 3-5 are the old file, 6-7 the current.
    const std::string current = fileContent(dir / "a.log");
    const std::string old = fileContent(dir / "a.old.log");
    EXPECT_EQ(current.size(), kBom.size() + 2 * lineBytes);
    EXPECT_EQ(old.size(), bound);
    EXPECT_TRUE(current.starts_with(kBom) && old.starts_with(kBom));
    EXPECT_NE(old.find("line 1003\r\n"), std::string::npos);
    EXPECT_NE(current.find("line 1006\r\n"), std::string::npos);
    EXPECT_EQ((old + current).find("line 1002"), std::string::npos);

    // A file already past the bound starts over with the next line.
    serve::RotatingLogFile again(dir / "a.log", kBom.size() + lineBytes);
    again.write({kWhen, "line 2000"});
    EXPECT_EQ(fileContent(dir / "a.log"),
              std::string(kBom) + serve::localStamp(kWhen) + " line 2000\r\n");
}

TEST(RotatingLogFile, linesAreLostWhileThePlaceIsUnusableThenWrittenAgain) {
    testsupport::TempDir dir;
    dir.write("blocked", "a file where the log's folder should be");
    serve::RotatingLogFile log(dir / "blocked" / "idcard-serve.log");
    log.write({kWhen, "lost"});  // no throw, nothing written
    EXPECT_FALSE(std::filesystem::exists(log.path()));
    std::filesystem::remove(dir / "blocked");
    log.write({kWhen, "kept"});
    EXPECT_EQ(fileContent(log.path()), std::string(kBom) + serve::localStamp(kWhen) + " kept\r\n");
}

TEST(ReaderState, afterSearchesAndReads) {
    using Kind = serve::ReaderState::Kind;
    const reader::StepFailure portFailure{reader::ReadStep::GetBaud, 1, u"端口打开失败"};
    EXPECT_EQ(serve::stateAfterSearch({true, std::nullopt}).kind, Kind::Card);
    EXPECT_EQ(serve::stateAfterSearch({false, std::nullopt}).kind, Kind::NoCard);
    const auto failedSearch = serve::stateAfterSearch({false, portFailure});
    EXPECT_EQ(failedSearch.kind, Kind::Failed);
    EXPECT_EQ(failedSearch.failure->code, 1);

    reader::CardReadOutcome read;
    read.textRead = true;
    EXPECT_EQ(serve::stateAfterRead(read).kind, Kind::Card);
    read.failure = reader::StepFailure{reader::ReadStep::DecodePhoto, -2, u"照片解码错误"};
    EXPECT_EQ(serve::stateAfterRead(read).kind, Kind::Card);  // the text was read
    read.textRead = false;
    read.failure = reader::StepFailure{reader::ReadStep::FindCard, SDT_NO_CARD, u""};
    EXPECT_EQ(serve::stateAfterRead(read).kind, Kind::NoCard);  // taken away meanwhile
    read.failure = reader::StepFailure{reader::ReadStep::ReadCard, 0x41, u"读卡失败"};
    EXPECT_EQ(serve::stateAfterRead(read).kind, Kind::Failed);
}

}  // namespace
