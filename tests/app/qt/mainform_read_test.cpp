// Read and Clear on MainForm against the virtual reader that the linked
// reader library serves on USB (port 1001) and, when configured, on a serial
// port. Each test runs in its own working directory, which receives zp1.bmp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/qt/mainform_qt.h"
#include "base/platformerror.h"
#include "card/cardtext.h"
#include "photo/gfunction.h"
#include "platform/device/builtincard.h"
#include "platform/device/cardimage.h"
#include "qtprinters.h"
#include "readtest.h"
#include "withoutroot.h"

namespace {

TEST_F(ReadTest, ReadOnUsbShowsDefaultCardsReportAndPhoto) {
    fillDisplays();
    const std::vector<ShownBox> boxes = press("Button_Read");
    for (const ShownBox& box : boxes) ADD_FAILURE() << "unexpected box: " << box.text.toStdString();

    EXPECT_EQ(memoText(), asShownInMemo(card::BuildCardReport(device::builtinCard().text)));
    EXPECT_EQ(QFileInfo(QStringLiteral("zp1.bmp")).size(), kPhotoFileBytes);
    expectPictureShowsPhotoFile();
}

TEST_F(ReadTest, ReadOnSerialPortUsesChosenPortAndSpeed) {
    setenv("SDTAPI_PORT_3", "virtual", 1);
    control<QComboBox>("ComboBox_Port")->setCurrentText(QStringLiteral("COM03"));
    control<QComboBox>("ComboBox_Baud")->setCurrentText(QStringLiteral("57600"));

    const std::vector<ShownBox> boxes = press("Button_Read");
    for (const ShownBox& box : boxes) ADD_FAILURE() << "unexpected box: " << box.text.toStdString();
    EXPECT_EQ(memoText(), asShownInMemo(card::BuildCardReport(device::builtinCard().text)));
    expectPictureShowsPhotoFile();
}

struct FailureCase {
    const char* setting;
    const char* value;
    const char16_t* message;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.setting << "=" << c.value;
}

class FailingReadTest : public ReadTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(FailingReadTest, ShowsStepMessageAndLeavesDisplaysEmpty) {
    const FailureCase& c = GetParam();
    fillDisplays();
    setenv(c.setting, c.value, 1);

    const std::vector<ShownBox> boxes = press("Button_Read");

    ASSERT_EQ(boxes.size(), 1u);
    const ShownBox& box = boxes.front();
    EXPECT_TRUE(box.isMessageBox);
    EXPECT_EQ(box.text, QString::fromStdU16String(c.message));
    EXPECT_EQ(box.title, QStringLiteral("app_tests"));
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_EQ(box.buttonCount, 1);
    EXPECT_TRUE(box.hasOkButton);
    EXPECT_EQ(box.textFormat, Qt::PlainText);
    EXPECT_TRUE(memoText().isEmpty());
    EXPECT_TRUE(pictureEmpty());
    EXPECT_FALSE(QFile::exists(QStringLiteral("zp1.bmp")));
    EXPECT_EQ(m_form.windowTitle(), QStringLiteral("Tavrin二代证读卡器DEMO"));
}

INSTANTIATE_TEST_SUITE_P(
    VirtualReaderFaults, FailingReadTest,
    testing::Values(FailureCase{"SDTAPI_PORT_1001", "none", u"获取SAMID号失败.ErrCode = 1"},
                    FailureCase{"SDTAPI_FAULTS_1001", "no-card", u"寻卡失败.ErrCode = 128"},
                    FailureCase{"SDTAPI_FAULTS_1001", "select-failure", u"选卡失败.ErrCode = 129"},
                    FailureCase{"SDTAPI_FAULTS_1001", "read-failure",
                                u"读取身份信息失败.ErrCode = 65"}));

// Ways to make "zp1.bmp" impossible to create in the working directory.
// What stands where "zp1.bmp" must be written: a file without write
// permission (met as "nobody" when the tests run as root, since permissions
// do not bind root), a directory, or a file another opener holds locked.
enum class Obstacle { ReadOnlyFile, Directory, HeldFile };

void PrintTo(Obstacle obstacle, std::ostream* out) {
    switch (obstacle) {
        case Obstacle::ReadOnlyFile:
            *out << "a read-only zp1.bmp";
            break;
        case Obstacle::Directory:
            *out << "a directory named zp1.bmp";
            break;
        case Obstacle::HeldFile:
            *out << "zp1.bmp held locked by another opener";
            break;
    }
}

class PhotoFileBlockedTest : public ReadTest, public testing::WithParamInterface<Obstacle> {
protected:
    void block() {
        if (GetParam() == Obstacle::Directory) {
            ASSERT_TRUE(QDir().mkdir(QStringLiteral("zp1.bmp")));
            return;
        }
        QFile file(QStringLiteral("zp1.bmp"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kOldContent);
        file.close();
        if (GetParam() == Obstacle::ReadOnlyFile) {
            ASSERT_TRUE(QFile::setPermissions(file.fileName(), QFile::ReadOwner));
            m_withoutRoot.emplace(m_dir.path().toStdString());
            return;
        }
        m_holder = ::open("zp1.bmp", O_RDONLY);
        ASSERT_GE(m_holder, 0);
        ASSERT_EQ(::flock(m_holder, LOCK_EX), 0);
    }

    // A blocking file keeps what it held.
    void expectOldContentKept() {
        if (GetParam() == Obstacle::Directory) return;
        QFile file(QStringLiteral("zp1.bmp"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray(kOldContent));
    }

    void unblock() {
        switch (GetParam()) {
            case Obstacle::Directory:
                ASSERT_TRUE(QDir().rmdir(QStringLiteral("zp1.bmp")));
                break;
            case Obstacle::ReadOnlyFile:
                m_withoutRoot.reset();
                // Back to the test's own account too: another account's
                // zp1.bmp is an obstacle of its own.
                ASSERT_EQ(::lchown("zp1.bmp", ::geteuid(), ::getegid()), 0);
                ASSERT_TRUE(QFile::setPermissions(QStringLiteral("zp1.bmp"),
                                                  QFile::ReadOwner | QFile::WriteOwner));
                break;
            case Obstacle::HeldFile:
                ::close(m_holder);
                m_holder = -1;
                break;
        }
    }

    void TearDown() override {
        m_withoutRoot.reset();
        if (m_holder >= 0) ::close(m_holder);
        ReadTest::TearDown();
    }

    static constexpr const char* kOldContent = "old";
    int m_holder = -1;
    std::optional<testsupport::WithoutRoot> m_withoutRoot;

    // What the platform says when the file cannot be created, in the same
    // situation the read meets.
    static std::string creationError() {
        const std::uint8_t byte = 0;
        try {
            photo::SaveBufferToFile("zp1.bmp", &byte, 1);
        } catch (const base::PlatformError& error) {
            return error.what();
        }
        return "zp1.bmp could be created";
    }
};

TEST_P(PhotoFileBlockedTest, GeneralErrorDisplayThenNextReadSucceeds) {
    fillDisplays();
    block();
    if (HasFatalFailure()) return;
    const std::string expectedText = creationError();

    const std::vector<ShownBox> boxes = press("Button_Read");

    ASSERT_EQ(boxes.size(), 1u);
    const ShownBox& box = boxes.front();
    EXPECT_TRUE(box.isMessageBox);
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.title, QStringLiteral("app_tests"));
    EXPECT_EQ(box.text.toStdString(), expectedText);
    EXPECT_EQ(box.buttonCount, 1);
    EXPECT_TRUE(box.hasOkButton);
    EXPECT_TRUE(memoText().isEmpty());
    EXPECT_TRUE(pictureEmpty());
    expectOldContentKept();

    unblock();
    const std::vector<ShownBox> next = press("Button_Read");
    EXPECT_TRUE(next.empty());
    EXPECT_EQ(memoText(), asShownInMemo(card::BuildCardReport(device::builtinCard().text)));
    expectPictureShowsPhotoFile();
}

INSTANTIATE_TEST_SUITE_P(Obstacles, PhotoFileBlockedTest,
                         testing::Values(Obstacle::ReadOnlyFile, Obstacle::Directory,
                                         Obstacle::HeldFile),
                         [](const testing::TestParamInfo<Obstacle>& info) {
                             switch (info.param) {
                                 case Obstacle::ReadOnlyFile:
                                     return "ReadOnlyFile";
                                 case Obstacle::Directory:
                                     return "Directory";
                                 case Obstacle::HeldFile:
                                     return "HeldFile";
                             }
                             return "";
                         });

TEST_F(ReadTest, ClearAfterReadEmptiesDisplaysAndKeepsPhotoFile) {
    ASSERT_TRUE(press("Button_Read").empty());
    ASSERT_FALSE(memoText().isEmpty());
    ASSERT_FALSE(pictureEmpty());
    QFile file(QStringLiteral("zp1.bmp"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    file.close();

    EXPECT_TRUE(press("Button_Clear").empty());

    EXPECT_TRUE(memoText().isEmpty());
    EXPECT_TRUE(pictureEmpty());
    EXPECT_TRUE(shownPicture() == m_emptyPicture);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), written);
}

TEST_F(ReadTest, FailedReadAfterSuccessLeavesPhotoFileInPlace) {
    ASSERT_TRUE(press("Button_Read").empty());
    setenv("SDTAPI_FAULTS_1001", "no-card", 1);
    const std::vector<ShownBox> boxes = press("Button_Read");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.front().text, QStringLiteral("寻卡失败.ErrCode = 128"));
    EXPECT_TRUE(memoText().isEmpty());
    EXPECT_TRUE(pictureEmpty());
    EXPECT_EQ(QFileInfo(QStringLiteral("zp1.bmp")).size(), kPhotoFileBytes);
}

TEST_F(ReadTest, MarkupInCardNameIsShownLiterally) {
    device::CardImage card = device::builtinCard();
    const std::u16string name = u"<b>x</b>&amp;";
    for (const card::FieldSpec& field : card::layoutFields(card::CardLayout::StandardLayout)) {
        if (field.key != "name") continue;
        std::fill_n(card.text.begin() + field.offset, field.bytes, 0);
        for (std::size_t i = 0; i < name.size(); ++i) {
            card.text[field.offset + 2 * i] = std::uint8_t(name[i] & 0xff);
            card.text[field.offset + 2 * i + 1] = std::uint8_t(name[i] >> 8);
        }
    }
    const std::string cardFile = m_dir.filePath(QStringLiteral("markup.idcard")).toStdString();
    std::string error;
    ASSERT_TRUE(device::saveCardImage(cardFile, card, &error)) << error;
    setenv("SDTAPI_PORT_1001", ("virtual:" + cardFile).c_str(), 1);

    ASSERT_TRUE(press("Button_Read").empty());

    EXPECT_EQ(memoText(), asShownInMemo(card::BuildCardReport(card.text)));
    EXPECT_TRUE(memoText().contains(QStringLiteral("姓名：<b>x</b>&amp;")));
}

// A photo record our decoder cannot read (a real card's, in its maker's
// format): the window stops at the photo step with its message; the text
// read before it is not shown and no "zp1.bmp" is written.
TEST_F(ReadTest, PhotoTheDecoderCannotReadShowsThePhotoStepMessage) {
    device::CardImage card = device::builtinCard();
    for (std::size_t i = 0; i < card.photo.size(); ++i)
        card.photo[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const std::string cardFile = m_dir.filePath(QStringLiteral("maker-photo.idcard")).toStdString();
    std::string error;
    ASSERT_TRUE(device::saveCardImage(cardFile, card, &error)) << error;
    setenv("SDTAPI_PORT_1001", ("virtual:" + cardFile).c_str(), 1);
    fillDisplays();

    const std::vector<ShownBox> boxes = press("Button_Read");

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes.front().isMessageBox);
    EXPECT_EQ(boxes.front().text, QStringLiteral("照片解码失败.ErrCode = -2"));
    EXPECT_TRUE(memoText().isEmpty());
    EXPECT_TRUE(pictureEmpty());
    EXPECT_FALSE(QFile::exists(QStringLiteral("zp1.bmp")));
}

}  // namespace
