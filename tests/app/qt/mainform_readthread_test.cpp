// Read against a reader that has not answered yet (HeldReader, and a
// silent pty through the linked library): the library works on a thread of
// its own, so the window keeps handling its events, Read is disabled until
// the outcome has been shown, a second click starts no second read, and
// the window may be destroyed while the library still holds the read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/qt/mainform_qt.h"
#include "card/cardtext.h"
#include "heldreader.h"
#include "modalboxcloser.h"
#include "platform/device/builtincard.h"
#include "platform/device/devicemodel.h"
#include "qtprinters.h"
#include "readtest.h"

namespace {

class HeldReadTest : public testing::Test {
protected:
    void SetUp() override {
        m_form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
    }

    // A form still reading waits for its read when destroyed.
    void TearDown() override { m_reader.release(); }

    QPushButton* readButton() {
        return m_form->findChild<QPushButton*>(QStringLiteral("Button_Read"));
    }

    apptest::HeldReader m_reader;
    std::unique_ptr<app::TMainForm> m_form = std::make_unique<app::TMainForm>(m_reader.library());
};

TEST_F(HeldReadTest, WindowAnswersWhileTheReaderIsSilentAndASecondClickStartsNothing) {
    m_form->setMemoText(u"earlier text");
    ModalBoxCloser closer;
    QTest::mouseClick(readButton(), Qt::LeftButton);

    // The click has returned while the library still holds the read.
    m_reader.waitForQueries(1);
    EXPECT_FALSE(readButton()->isEnabled());
    EXPECT_TRUE(
        m_form->findChild<QPlainTextEdit*>(QStringLiteral("Memo_Msg"))->toPlainText().isEmpty());
    bool timerFired = false;
    QTimer::singleShot(0, m_form.get(), [&timerFired] { timerFired = true; });
    while (!timerFired) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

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

TEST_F(HeldReadTest, ReadKeepsTheFocusOnRead) {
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

TEST_F(HeldReadTest, WindowClosedAndDestroyedDuringAReadShowsNothing) {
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

// The reader on a pty: silent until the test opens it, then answering
// every command, the one waiting included, as the device model does (the
// built-in card, at memory speed).
class GatedReader {
public:
    GatedReader() : m_model(device::builtinCard()) {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) return;
        m_path = ptsname(m_master);
        // Held open so that the master sees no hangup between the host's calls.
        m_slave = ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        tcgetattr(m_slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(m_slave, TCSANOW, &raw);
        m_thread = std::thread([this] { serve(); });
    }
    ~GatedReader() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_slave >= 0) ::close(m_slave);
        if (m_master >= 0) ::close(m_master);
    }
    const std::string& path() const { return m_path; }

    // Waits until the host's first command has come in.
    void waitForCommand() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_pending.empty() || m_open; });
    }
    void open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
    }

private:
    void serve() {
        while (!m_stop) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
                std::array<std::uint8_t, 4096> bytes;
                const ssize_t n = ::read(m_master, bytes.data(), bytes.size());
                std::lock_guard lock(m_mutex);
                if (n > 0) m_pending.insert(m_pending.end(), bytes.begin(), bytes.begin() + n);
                m_changed.notify_all();
            }
            std::lock_guard lock(m_mutex);
            if (!m_open || m_pending.empty()) continue;
            for (const device::Transmission& answer : m_model.receive(m_pending, m_model.speed()))
                if (::write(m_master, answer.bytes.data(), answer.bytes.size()) < 0) break;
            m_pending.clear();
        }
    }

    device::DeviceModel m_model;
    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::uint8_t> m_pending;
    bool m_open = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Through the linked library on COM03, whose reader stays silent until the
// test's checks are done; then the read completes as usual.
TEST_F(ReadTest, WindowAnswersWhileASerialReaderIsSilentAndASecondClickStartsNothing) {
    GatedReader reader;
    ASSERT_FALSE(reader.path().empty()) << "no pty";
    setenv("SDTAPI_PORT_3", reader.path().c_str(), 1);
    // The first command waits for its answer however long the checks take.
    setenv("SDTAPI_PROBE_TIMEOUT_MS", "60000", 1);
    control<QComboBox>("ComboBox_Port")->setCurrentText(QStringLiteral("COM03"));
    auto* read = control<QPushButton>("Button_Read");

    ModalBoxCloser closer;
    QTest::mouseClick(read, Qt::LeftButton);
    // The click has returned; the library's first command waits for its answer.
    reader.waitForCommand();
    EXPECT_FALSE(read->isEnabled());
    bool timerFired = false;
    QTimer::singleShot(0, &m_form, [&timerFired] { timerFired = true; });
    while (!timerFired) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QTest::mouseClick(read, Qt::LeftButton);
    QCoreApplication::processEvents();

    reader.open();
    waitForReadEnd(m_form);
    // No second read follows: it would clear the report and disable Read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(read->isEnabled());
    EXPECT_TRUE(closer.boxes().empty());
    EXPECT_EQ(memoText(), asShownInMemo(card::BuildCardReport(device::builtinCard().text)));
    expectPictureShowsPhotoFile();
}

}  // namespace
