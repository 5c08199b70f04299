// Read and Clear on the native MainForm against the virtual reader that the
// linked reader library serves on USB (port 1001). Each test runs in its own
// working directory, which receives zp1.bmp.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "card/cardtext.h"
#include "formfixture_win32.h"
#include "platform/device/builtincard.h"
#include "tempdir.h"

namespace {

constexpr std::uintmax_t kPhotoFileBytes = 38862;
const wchar_t kTitle[] = L"app_win32_tests";
const wchar_t* const kSettings[] = {L"SDTAPI_PORT_1001", L"SDTAPI_FAULTS_1001"};

std::wstring wide(const std::u16string& text) {
    return std::wstring(text.begin(), text.end());
}

void setSetting(const wchar_t* name, const wchar_t* value) {
    // The reader library reads its settings through the C runtime's environment.
    _wputenv_s(name, value);
}

class ReadTest : public FormTest {
protected:
    void SetUp() override {
        for (const wchar_t* name : kSettings) setSetting(name, L"");
        // "USB" is the built-in virtual reader only when asked for.
        setSetting(L"SDTAPI_PORT_1001", L"virtual");
        FormTest::SetUp();
    }

    void TearDown() override {
        FormTest::TearDown();
        for (const wchar_t* name : kSettings) setSetting(name, L"");
    }

    // Fills both displays, so that a test can see a read clear them.
    void fillDisplays() {
        const std::vector<ShownBox> boxes = press("Button_Read");
        ASSERT_TRUE(boxes.empty()) << "the filling read failed";
        ASSERT_FALSE(windowText(control("Memo_Msg")).empty());
        ASSERT_FALSE(pictureEmpty());
    }

    void expectReportShown() {
        EXPECT_EQ(windowText(control("Memo_Msg")),
                  wide(card::BuildCardReport(device::builtinCard().text)));
    }

    // The picture area shows the 96 x 126 top-left part of zp1.bmp and
    // nothing in the 3 rows below it.
    void expectPictureShowsPhotoFile() {
        std::ifstream in("zp1.bmp", std::ios::binary);
        const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
        ASSERT_EQ(file.size(), kPhotoFileBytes);
        const Pixels shown = shownPicture();
        ASSERT_EQ(shown.width, 96);
        ASSERT_EQ(shown.height, 129);
        const int stride = 308, height = 126;
        for (int y = 0; y < 129; ++y) {
            for (int x = 0; x < 96; ++x) {
                std::uint32_t expected = buttonFace();
                if (y < height) {
                    const std::uint8_t* pixel =
                        &file[54 + std::size_t(height - 1 - y) * stride + std::size_t(x) * 3];
                    expected =
                        std::uint32_t(pixel[2]) << 16 | std::uint32_t(pixel[1]) << 8 | pixel[0];
                }
                ASSERT_EQ(shown.at(x, y), expected) << "at " << x << "," << y;
            }
        }
    }

    // The working directory, which receives zp1.bmp.
    testsupport::TempWorkDir m_dir;
};

TEST_F(ReadTest, ReadOnUsbShowsTheReportAndThePhotoAndWritesTheFile) {
    const std::vector<ShownBox> boxes = press("Button_Read");
    for (const ShownBox& box : boxes)
        ADD_FAILURE() << "unexpected box with " << box.text.size() << " characters";
    expectReportShown();
    EXPECT_EQ(std::filesystem::file_size("zp1.bmp"), kPhotoFileBytes);
    expectPictureShowsPhotoFile();
}

TEST_F(ReadTest, ClearAfterReadEmptiesBothDisplaysAndLeavesTheFile) {
    fillDisplays();
    EXPECT_TRUE(press("Button_Clear").empty());
    EXPECT_EQ(windowText(control("Memo_Msg")), L"");
    EXPECT_TRUE(pictureEmpty());
    EXPECT_EQ(std::filesystem::file_size("zp1.bmp"), kPhotoFileBytes);
}

struct FailureCase {
    const wchar_t* setting;
    const wchar_t* value;
    const wchar_t* message;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << std::filesystem::path(c.setting).string() << "="
         << std::filesystem::path(c.value).string();
}

class FailingReadTest : public ReadTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(FailingReadTest, ShowsTheStepMessageLeavesDisplaysEmptyAndNextReadSucceeds) {
    const FailureCase& c = GetParam();
    fillDisplays();
    std::filesystem::remove("zp1.bmp");
    setSetting(c.setting, c.value);

    const std::vector<ShownBox> boxes = press("Button_Read");
    ASSERT_EQ(boxes.size(), 1u);
    const ShownBox& box = boxes.front();
    EXPECT_EQ(box.owner, m_form->handle());
    EXPECT_EQ(box.caption, kTitle);
    EXPECT_EQ(box.text, c.message);
    EXPECT_EQ(box.icon, nullptr);
    ASSERT_EQ(box.buttons.size(), 1u);
    EXPECT_EQ(box.buttons.front().id, IDOK);
    EXPECT_EQ(windowText(control("Memo_Msg")), L"");
    EXPECT_TRUE(pictureEmpty());
    EXPECT_FALSE(std::filesystem::exists("zp1.bmp"));

    // Back to the virtual reader without faults.
    setSetting(c.setting, std::wstring(c.setting) == L"SDTAPI_PORT_1001" ? L"virtual" : L"");
    EXPECT_TRUE(press("Button_Read").empty());
    expectReportShown();
    expectPictureShowsPhotoFile();
}

INSTANTIATE_TEST_SUITE_P(
    VirtualReaderFaults, FailingReadTest,
    testing::Values(
        FailureCase{L"SDTAPI_PORT_1001", L"none", L"获取SAMID号失败.ErrCode = 1"},
        FailureCase{L"SDTAPI_FAULTS_1001", L"no-card", L"寻卡失败.ErrCode = 128"},
        FailureCase{L"SDTAPI_FAULTS_1001", L"select-failure", L"选卡失败.ErrCode = 129"},
        FailureCase{L"SDTAPI_FAULTS_1001", L"read-failure", L"读取身份信息失败.ErrCode = 65"}));

// What stands where "zp1.bmp" must be written: a read-only file, a
// directory, or a file another opener holds without sharing.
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
            *out << "zp1.bmp held by another opener";
            break;
    }
}

class PhotoFileBlockedTest : public ReadTest, public testing::WithParamInterface<Obstacle> {
protected:
    void TearDown() override {
        if (m_holder != INVALID_HANDLE_VALUE) CloseHandle(m_holder);
        ReadTest::TearDown();
    }

    void block() {
        if (GetParam() == Obstacle::Directory) {
            std::filesystem::create_directory("zp1.bmp");
            return;
        }
        {
            std::ofstream old("zp1.bmp", std::ios::binary);
            old << kOldContent;
        }
        if (GetParam() == Obstacle::ReadOnlyFile) {
            ASSERT_TRUE(SetFileAttributesW(L"zp1.bmp", FILE_ATTRIBUTE_READONLY));
            return;
        }
        m_holder = CreateFileW(L"zp1.bmp", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(m_holder, INVALID_HANDLE_VALUE);
    }

    void unblock() {
        if (m_holder != INVALID_HANDLE_VALUE) CloseHandle(m_holder);
        m_holder = INVALID_HANDLE_VALUE;
        SetFileAttributesW(L"zp1.bmp", FILE_ATTRIBUTE_NORMAL);
        std::filesystem::remove("zp1.bmp");
    }

    static constexpr const char* kOldContent = "old content";
    HANDLE m_holder = INVALID_HANDLE_VALUE;
};

TEST_P(PhotoFileBlockedTest, ErrorDisplayThenDisplaysEmptyOldFileKeptAndNextReadSucceeds) {
    fillDisplays();
    std::filesystem::remove("zp1.bmp");
    block();

    const std::vector<ShownBox> boxes = press("Button_Read");
    ASSERT_EQ(boxes.size(), 1u);
    const ShownBox& box = boxes.front();
    EXPECT_EQ(box.owner, m_form->handle());
    EXPECT_EQ(box.caption, kTitle);
    EXPECT_EQ(box.icon, LoadIconW(nullptr, IDI_ERROR));
    ASSERT_EQ(box.buttons.size(), 1u);
    EXPECT_EQ(box.buttons.front().id, IDOK);
    EXPECT_NE(box.text.find(L"zp1.bmp"), std::wstring::npos);
    EXPECT_EQ(windowText(control("Memo_Msg")), L"");
    EXPECT_TRUE(pictureEmpty());
    if (GetParam() != Obstacle::Directory) {
        if (m_holder != INVALID_HANDLE_VALUE)
            CloseHandle(std::exchange(m_holder, INVALID_HANDLE_VALUE));
        std::ifstream old("zp1.bmp", std::ios::binary);
        const std::string content{std::istreambuf_iterator<char>(old), {}};
        EXPECT_EQ(content, kOldContent);
    }

    unblock();
    EXPECT_TRUE(press("Button_Read").empty());
    expectReportShown();
    expectPictureShowsPhotoFile();
}

INSTANTIATE_TEST_SUITE_P(Obstacles, PhotoFileBlockedTest,
                         testing::Values(Obstacle::ReadOnlyFile, Obstacle::Directory,
                                         Obstacle::HeldFile));

}  // namespace
