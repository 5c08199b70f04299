// The Read button's flow both windows drive: what the window is asked to do
// around a read (disable, post the end, enable with the focus it had, show
// an error), on which thread, and that a click while a read runs and a late
// end are ignored; against the scripted library and the recording view.
#include "app/core/readflow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "scriptedlibrary.h"
#include "tempdir.h"

namespace {

using readertest::callLog;
using readertest::RecordingView;

class FlowWindow : public app::ReadFlowWindow {
public:
    void showReadError(const std::string& text) override { log.push_back("error: " + text); }
    bool disableReadButton() override {
        log.push_back("disable");
        return hadFocus;
    }
    void enableReadButton(bool focus) override {
        log.push_back(focus ? "enable, focus back" : "enable");
    }
    void postReadEnded() override {
        postedFrom = std::this_thread::get_id();
        ended.set_value();
    }

    bool hadFocus = true;
    std::vector<std::string> log;
    std::promise<void> ended;
    std::thread::id postedFrom;
};

// A view whose speed list holds no number.
class BadSpeedView : public RecordingView {
public:
    using RecordingView::RecordingView;
    int GetPortBaud() override { throw std::runtime_error("\"fast\" is not a speed"); }
};

readertest::Script wholeRead() {
    return {
        .getSamId = {144}, .findCard = {159}, .selectCard = {144}, .readFp = {144}, .unpack = {1}};
}

class ReadFlowTest : public testing::Test {
protected:
    // Waits for the worker's postReadEnded, then ends the read as the
    // window's thread would.
    void endRead(app::ReadFlow& flow) {
        ASSERT_EQ(m_window.ended.get_future().wait_for(std::chrono::seconds(30)),
                  std::future_status::ready);
        EXPECT_NE(m_window.postedFrom, std::this_thread::get_id());
        flow.readEnded();
    }

    testsupport::TempWorkDir m_dir;
    FlowWindow m_window;
    reader::ReaderLibrary m_library = readertest::scriptedLibrary();
};

TEST_F(ReadFlowTest, aReadDisablesReadRunsOnTheWorkerAndEndsWithTheFocusBack) {
    readertest::startScript(wholeRead());
    RecordingView view(1001, 115200);
    app::ReadFlow flow(view, m_window, m_library);

    flow.readClicked();
    EXPECT_TRUE(flow.busy());
    flow.readClicked();  // ignored: one read at a time
    endRead(flow);

    EXPECT_FALSE(flow.busy());
    EXPECT_EQ(m_window.log, (std::vector<std::string>{"disable", "enable, focus back"}));
    EXPECT_EQ(std::count(callLog().begin(), callLog().end(), "view.clearMemo"), 1);
    EXPECT_EQ(callLog().back(), "view.setMemoText");
    EXPECT_TRUE(view.picture);

    flow.readEnded();  // a late end: nothing more
    EXPECT_EQ(m_window.log.size(), 2u);
}

TEST_F(ReadFlowTest, ReadWithoutTheFocusIsEnabledWithoutIt) {
    readertest::startScript(wholeRead());
    RecordingView view(1001, 115200);
    m_window.hadFocus = false;
    app::ReadFlow flow(view, m_window, m_library);
    flow.readClicked();
    endRead(flow);
    EXPECT_EQ(m_window.log, (std::vector<std::string>{"disable", "enable"}));
}

TEST_F(ReadFlowTest, aSpeedThatIsNoNumberIsAnErrorBeforeAnyLibraryCallAndReadStaysEnabled) {
    readertest::startScript(wholeRead());
    BadSpeedView view(3, 0);
    app::ReadFlow flow(view, m_window, m_library);
    flow.readClicked();
    EXPECT_FALSE(flow.busy());
    EXPECT_EQ(m_window.log, (std::vector<std::string>{"error: \"fast\" is not a speed"}));
    for (const std::string& call : callLog()) EXPECT_EQ(call.rfind("SDT_", 0), std::string::npos);
}

TEST_F(ReadFlowTest, aPictureThatCannotBeLoadedIsAnErrorAndReadIsEnabledAfterIt) {
    readertest::startScript(wholeRead());
    RecordingView view(1001, 115200);
    view.failLoad = true;
    app::ReadFlow flow(view, m_window, m_library);
    flow.readClicked();
    endRead(flow);
    ASSERT_EQ(m_window.log.size(), 3u);
    EXPECT_EQ(m_window.log[0], "disable");
    EXPECT_EQ(m_window.log[1].rfind("error: ", 0), 0u) << m_window.log[1];
    EXPECT_EQ(m_window.log[2], "enable, focus back");
}

TEST_F(ReadFlowTest, aLibraryThatCannotBeUsedIsAnErrorFromTheWorkerShownOnTheWindowsThread) {
    readertest::startScript(wholeRead());
    RecordingView view(1001, 115200);
    reader::ReaderLibrary unusable;
    unusable.problem = "the reader library has no SDT_ReadBaseMsg";
    app::ReadFlow flow(view, m_window, unusable);
    flow.readClicked();
    endRead(flow);
    EXPECT_EQ(m_window.log, (std::vector<std::string>{
                                "disable", "error: the reader library has no SDT_ReadBaseMsg",
                                "enable, focus back"}));
}

}  // namespace
