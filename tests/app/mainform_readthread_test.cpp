// Read against a reader that has not answered yet (HeldReader): the library
// works on a thread of its own, so the window keeps handling its events,
// Read is disabled until the outcome has been shown, a second click starts
// no second read, and the window may be destroyed while the library still
// holds the read.
#include "app/mainform.h"

#include "heldreader.h"
#include "modalboxcloser.h"
#include "qtprinters.h"
#include "readtest.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

class HeldReadTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
    }

    // A form still reading waits for its read when destroyed.
    void TearDown() override { m_reader.release(); }

    QPushButton* readButton()
    {
        return m_form->findChild<QPushButton*>(QStringLiteral("Button_Read"));
    }

    apptest::HeldReader m_reader;
    std::unique_ptr<TMainForm> m_form = std::make_unique<TMainForm>(m_reader.library());
};

TEST_F(HeldReadTest, WindowAnswersWhileTheReaderIsSilentAndASecondClickStartsNothing)
{
    m_form->setMemoText(u"earlier text");
    ModalBoxCloser closer;
    QTest::mouseClick(readButton(), Qt::LeftButton);

    // The click has returned while the library still holds the read.
    m_reader.waitForQueries(1);
    EXPECT_FALSE(readButton()->isEnabled());
    EXPECT_TRUE(m_form->findChild<QPlainTextEdit*>(QStringLiteral("Memo_Msg"))
                    ->toPlainText()
                    .isEmpty());
    bool timerFired = false;
    QTimer::singleShot(0, m_form.get(), [&timerFired] { timerFired = true; });
    while (!timerFired)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    QTest::mouseClick(readButton(), Qt::LeftButton);
    readButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_reader.queries(), 1);
    EXPECT_TRUE(closer.boxes().empty());

    m_reader.release();
    waitForReadEnd(*m_form);
    EXPECT_EQ(m_reader.queries(), 1);
    ASSERT_EQ(closer.boxes().size(), 1u);
    EXPECT_EQ(closer.boxes().front().text, QStringLiteral("获取SAMID号失败.ErrCode = 2"));
    EXPECT_TRUE(readButton()->isEnabled());

    // Once it has ended, Read starts the next read.
    QTest::mouseClick(readButton(), Qt::LeftButton);
    waitForReadEnd(*m_form);
    EXPECT_EQ(m_reader.queries(), 2);
    EXPECT_EQ(closer.boxes().size(), 2u);
}

TEST_F(HeldReadTest, ReadKeepsTheFocusOnRead)
{
    ModalBoxCloser closer;
    m_form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
    readButton()->setFocus();
    ASSERT_TRUE(readButton()->hasFocus());
    QTest::keyClick(readButton(), Qt::Key_Space);
    m_reader.waitForQueries(1);
    EXPECT_NE(m_form->focusWidget(), readButton());

    m_reader.release();
    waitForReadEnd(*m_form);
    EXPECT_EQ(closer.boxes().size(), 1u);
    // The window's focus, which it has again once the closed box gives the
    // activation back.
    EXPECT_EQ(m_form->focusWidget(), readButton());
}

TEST_F(HeldReadTest, WindowClosedAndDestroyedDuringAReadShowsNothing)
{
    ModalBoxCloser closer;
    QTest::mouseClick(readButton(), Qt::LeftButton);
    m_reader.waitForQueries(1);
    m_form->close();

    // Released from another thread, usually once the destructor already
    // waits for the read; the other order must end as cleanly.
    std::thread releaser([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_reader.release();
    });
    m_form.reset();
    releaser.join();
    QCoreApplication::processEvents();

    EXPECT_EQ(m_reader.queries(), 1);
    EXPECT_TRUE(closer.boxes().empty());
}

}  // namespace
