// Read against a reader that has not answered yet (HeldReader): the library
// works on a thread of its own, so the window keeps handling its messages,
// Read is disabled until the outcome has been shown, a second click starts
// no second read, and the window may be destroyed while the library still
// holds the read.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "formfixture_win32.h"
#include "heldreader.h"

namespace {

class HeldReadTest : public FormTest {
protected:
    // A form still reading waits for its read when destroyed.
    void TearDown() override {
        m_reader.release();
        FormTest::TearDown();
    }
    const reader::ReaderLibrary& readerLibrary() override { return m_reader.library(); }

    // Clicks Read and returns while the read is still held.
    void startHeldRead() {
        SendMessageW(control("Button_Read"), BM_CLICK, 0, 0);
        m_reader.waitForQueries(1);
    }

    apptest::HeldReader m_reader;
};

int g_timerTicks = 0;
void CALLBACK countTick(HWND, UINT, UINT_PTR, DWORD) {
    ++g_timerTicks;
}

TEST_F(HeldReadTest, WindowAnswersWhileTheReaderIsSilentAndASecondClickStartsNothing) {
    m_form->setMemoText(u"earlier text");
    MessageBoxCloser closer;
    startHeldRead();
    EXPECT_FALSE(IsWindowEnabled(control("Button_Read")));
    EXPECT_EQ(windowText(control("Memo_Msg")), L"");

    // The window's thread handles messages while the library holds the read.
    g_timerTicks = 0;
    const UINT_PTR timer = SetTimer(nullptr, 0, 1, &countTick);
    while (g_timerTicks == 0) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
        pump();
    }
    KillTimer(nullptr, timer);

    // Neither a click on the disabled button nor its command starts a read.
    HWND read = control("Button_Read");
    SendMessageW(read, BM_CLICK, 0, 0);
    SendMessageW(m_form->handle(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(read), BN_CLICKED),
                 reinterpret_cast<LPARAM>(read));
    pump();
    EXPECT_EQ(m_reader.queries(), 1);
    EXPECT_TRUE(closer.boxes().empty());

    m_reader.release();
    waitForReadEnd();
    EXPECT_EQ(m_reader.queries(), 1);
    ASSERT_EQ(closer.boxes().size(), 1u);
    EXPECT_EQ(closer.boxes().front().text, L"获取SAMID号失败.ErrCode = 2");
    EXPECT_TRUE(IsWindowEnabled(read));

    // Once it has ended, Read starts the next read.
    const std::vector<ShownBox> next = press("Button_Read");
    EXPECT_EQ(m_reader.queries(), 2);
    EXPECT_EQ(next.size(), 1u);
}

TEST_F(HeldReadTest, ReadGetsTheFocusBackWhenTheReadEnds) {
    MessageBoxCloser closer;
    SetForegroundWindow(m_form->handle());
    SetFocus(control("Button_Read"));
    ASSERT_EQ(GetFocus(), control("Button_Read"));
    startHeldRead();
    EXPECT_NE(GetFocus(), control("Button_Read"));

    m_reader.release();
    waitForReadEnd();
    EXPECT_EQ(closer.boxes().size(), 1u);
    EXPECT_EQ(GetFocus(), control("Button_Read"));
}

TEST_F(HeldReadTest, WindowClosedAndDestroyedDuringAReadShowsNothing) {
    MessageBoxCloser closer;
    startHeldRead();
    SendMessageW(m_form->handle(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(m_form->handle()));

    // Released from another thread, usually once the destructor already
    // waits for the read; the other order must end as cleanly.
    std::thread releaser([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_reader.release();
    });
    m_form.reset();
    releaser.join();
    pump();

    EXPECT_EQ(m_reader.queries(), 1);
    EXPECT_TRUE(closer.boxes().empty());
}

}  // namespace
