#include "photo/photobuild.h"

#include "testimage.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/platformerror.h"
#include "tempdir.h"
#ifndef _WIN32
#include "folderstate.h"
#include "withoutroot.h"
#endif

namespace {

constexpr int kWidth = 102, kHeight = 126, kRow = kWidth * 3;

// The bitmap header as laid down by the Windows bitmap format for this photo.
const std::vector<std::uint8_t> kExpectedHeader = {
    'B', 'M', 0xCE, 0x97, 0,   0, 0, 0, 0,   0, 54, 0, 0, 0,         // file header
    40,  0,   0,    0,    102, 0, 0, 0, 126, 0, 0,  0, 1, 0, 24, 0,  // info header
    0,   0,   0,    0,    0,   0, 0, 0, 0,   0, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0};

// A decoded photo whose every pixel is distinct: red = x, green = y, blue = x ^ y.
std::vector<std::uint8_t> patternPhoto() {
    std::vector<std::uint8_t> photo(38857, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            photo[y * kRow + x * 3 + 0] = static_cast<std::uint8_t>(x);
            photo[y * kRow + x * 3 + 1] = static_cast<std::uint8_t>(y);
            photo[y * kRow + x * 3 + 2] = static_cast<std::uint8_t>(x ^ y);
        }
    return photo;
}

class BuildPhotoFileTest : public testing::Test {
protected:
    testsupport::TempWorkDir m_dir;
};

TEST_F(BuildPhotoFileTest, FileIsHeaderFollowedByPaddedSwappedRows) {
    auto photo = patternPhoto();
    photo[0] = 0x11, photo[1] = 0x22, photo[2] = 0x33;
    ASSERT_EQ(photo::BuildPhotoFile(photo.data()), photo::PhotoBuildResult::Done);

    const auto file = testsupport::readBytes("zp1.bmp");
    ASSERT_EQ(file.size(), 38862u);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 54), kExpectedHeader);
    EXPECT_EQ(file[54], 0x33);
    EXPECT_EQ(file[55], 0x22);
    EXPECT_EQ(file[56], 0x11);
    for (int y = 0; y < kHeight; ++y) {
        const std::size_t row = 54 + static_cast<std::size_t>(y) * 308;
        for (int x = 1; x < kWidth; ++x) {
            ASSERT_EQ(file[row + x * 3 + 0], static_cast<std::uint8_t>(x ^ y));
            ASSERT_EQ(file[row + x * 3 + 1], static_cast<std::uint8_t>(y));
            ASSERT_EQ(file[row + x * 3 + 2], static_cast<std::uint8_t>(x));
        }
        ASSERT_EQ(file[row + 306], 0);
        ASSERT_EQ(file[row + 307], 0);
    }
}

TEST_F(BuildPhotoFileTest, IndependentReaderSeesFirstDecodedRowAtTheBottom) {
    const auto photo = patternPhoto();
    ASSERT_EQ(photo::BuildPhotoFile(photo.data()), photo::PhotoBuildResult::Done);

    const auto image = testimage::readPicture("zp1.bmp");
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 102);
    ASSERT_EQ(image->height, 126);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{101, 0}, std::pair{5, 125}, std::pair{57, 33}}) {
        // Decoded row y is picture row 125 - y; its bytes are red, green, blue.
        const testimage::Rgb expected{std::uint8_t(x), std::uint8_t(y), std::uint8_t(x ^ y)};
        EXPECT_EQ(image->pixel(x, 125 - y), expected) << x << "," << y;
    }
}

TEST_F(BuildPhotoFileTest, InMemoryBitmapIsTheFileByteForByteAndWritesNothing) {
    auto photo = patternPhoto();
    photo[0] = 0x11, photo[1] = 0x22, photo[2] = 0x33;
    const std::vector<std::uint8_t> bitmap = photo::buildPhotoBitmap(photo.data());
    EXPECT_FALSE(std::filesystem::exists("zp1.bmp"));

    ASSERT_EQ(photo::BuildPhotoFile(photo.data()), photo::PhotoBuildResult::Done);
    EXPECT_EQ(bitmap, testsupport::readBytes("zp1.bmp"));
}

TEST_F(BuildPhotoFileTest, ReplacesLargerExistingFile) {
    std::ofstream("zp1.bmp", std::ios::binary) << std::string(100000, 'x');
    const auto photo = patternPhoto();
    ASSERT_EQ(photo::BuildPhotoFile(photo.data()), photo::PhotoBuildResult::Done);
    EXPECT_EQ(std::filesystem::file_size("zp1.bmp"), 38862u);
}

TEST_F(BuildPhotoFileTest, FileThatCannotBeCreatedRaisesPlatformError) {
    std::filesystem::create_directory("zp1.bmp");
    const auto photo = patternPhoto();
    try {
        photo::BuildPhotoFile(photo.data());
        FAIL() << "expected a platform error";
    } catch (const base::PlatformError& error) {
        EXPECT_NE(std::string(error.what()).find("\"zp1.bmp\""), std::string::npos) << error.what();
    }
    EXPECT_TRUE(std::filesystem::is_directory("zp1.bmp"));
}

#ifdef _WIN32
// Holds `name` open without sharing, as another program may, while in scope.
class HeldFile {
public:
    explicit HeldFile(const char* name)
        : m_handle(CreateFileA(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~HeldFile() {
        if (held()) CloseHandle(m_handle);
    }
    bool held() const { return m_handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_handle;
};

void makeReadOnly(const char* name) {
    SetFileAttributesA(name, FILE_ATTRIBUTE_READONLY);
}
void makeWritable(const char* name) {
    SetFileAttributesA(name, FILE_ATTRIBUTE_NORMAL);
}
#else
// Holds an exclusive lock on `name`, as another program may, while in scope.
class HeldFile {
public:
    explicit HeldFile(const char* name) : m_fd(::open(name, O_RDONLY)) {
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~HeldFile() {
        if (held()) ::close(m_fd);
    }
    bool held() const { return m_fd >= 0; }

private:
    int m_fd;
};

void makeReadOnly(const char* name) {
    std::filesystem::permissions(name, std::filesystem::perms::owner_read);
}
void makeWritable(const char*) {}  // the fixture restores permissions
#endif

TEST_F(BuildPhotoFileTest, FileHeldByAnotherOpenerIsLeftAsItWas) {
    std::ofstream("zp1.bmp", std::ios::binary) << "previous";
    {
        const HeldFile other("zp1.bmp");
        ASSERT_TRUE(other.held());
        const auto photo = patternPhoto();
        EXPECT_THROW(photo::BuildPhotoFile(photo.data()), base::PlatformError);
    }
    EXPECT_EQ(testsupport::readBytes("zp1.bmp"),
              (std::vector<std::uint8_t>{'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}));
}

TEST_F(BuildPhotoFileTest, ReadOnlyFileRaisesPlatformErrorAndKeepsContent) {
    std::ofstream("zp1.bmp", std::ios::binary) << "previous";
    makeReadOnly("zp1.bmp");
    const auto photo = patternPhoto();
    // 0: the platform error naming the file; 1: no error; 2: another message.
    const auto attempt = [&photo] {
        try {
            photo::BuildPhotoFile(photo.data());
            return 1;
        } catch (const base::PlatformError& error) {
            return std::string(error.what()).find("\"zp1.bmp\"") != std::string::npos ? 0 : 2;
        }
    };
#ifdef _WIN32
    EXPECT_EQ(attempt(), 0);  // the read-only attribute binds every user
#else
    EXPECT_EQ(::geteuid() == 0 ? testsupport::runWithoutRoot(attempt) : attempt(), 0);
#endif
    makeWritable("zp1.bmp");
    EXPECT_EQ(testsupport::readBytes("zp1.bmp"),
              (std::vector<std::uint8_t>{'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}));
}

#ifndef _WIN32
constexpr uid_t kNobody = 65534;

// A folder every account may write in, as /tmp is: where another account
// can put a link or a file of its own at the bitmap's name.
class SharedFolderTest : public BuildPhotoFileTest {
protected:
    void SetUp() override {
        std::filesystem::permissions(
            m_dir.path(), std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    }
};

struct HostileTarget {
    std::string name;
    std::function<void()> plant;  // puts something at "zp1.bmp"
    std::string reason;           // a part of the refusal's message
    bool needsRoot = false;       // chown to another account
};

void PrintTo(const HostileTarget& target, std::ostream* out) {
    *out << target.name;
}

class HostileTargetTest : public SharedFolderTest,
                          public testing::WithParamInterface<HostileTarget> {};

// The bitmap is refused, and everything in the folder stays as it was:
// the link and its target, the other account's file and its owner.
TEST_P(HostileTargetTest, IsRefusedAndNothingInTheFolderChanges) {
    if (GetParam().needsRoot && ::geteuid() != 0) GTEST_SKIP() << "chown needs root";
    GetParam().plant();
    const auto before = testsupport::folderState(m_dir.path());
    const auto photo = patternPhoto();
    try {
        photo::BuildPhotoFile(photo.data());
        ADD_FAILURE() << "expected a platform error";
    } catch (const base::PlatformError& error) {
        const std::string what = error.what();
        EXPECT_NE(what.find("\"zp1.bmp\""), std::string::npos) << what;
        EXPECT_NE(what.find(GetParam().reason), std::string::npos) << what;
    }
    EXPECT_EQ(testsupport::folderState(m_dir.path()), before);
}

void writeOwnSecret() {
    std::ofstream("secret", std::ios::binary) << "secret";
    std::filesystem::permissions(
        "secret", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

INSTANTIATE_TEST_SUITE_P(
    SharedFolder, HostileTargetTest,
    testing::Values(HostileTarget{"LinkToOwnFile",
                                  [] {
                                      writeOwnSecret();
                                      std::filesystem::create_symlink("secret", "zp1.bmp");
                                  },
                                  "symbolic link"},
                    HostileTarget{
                        "LinkToNoFileYet",
                        [] { std::filesystem::create_symlink("made-through-link", "zp1.bmp"); },
                        "symbolic link"},
                    HostileTarget{"AnotherAccountsFile",
                                  [] {
                                      std::ofstream("zp1.bmp", std::ios::binary) << "theirs";
                                      ::chmod("zp1.bmp", 0666);
                                      if (::chown("zp1.bmp", kNobody, kNobody) != 0)
                                          FAIL() << "chown";
                                  },
                                  "another account", true}),
    [](const testing::TestParamInfo<HostileTarget>& info) { return info.param.name; });

TEST_F(SharedFolderTest, NewFileIsItsOwnersAlone) {
    const auto photo = patternPhoto();
    ASSERT_EQ(photo::BuildPhotoFile(photo.data()), photo::PhotoBuildResult::Done);
    struct stat status {};
    ASSERT_EQ(::lstat("zp1.bmp", &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(status.st_uid, ::geteuid());
    EXPECT_EQ(testsupport::folderState(m_dir.path()).size(), 1u);  // no file left beside it
}

// The old file is replaced, not written into: another name for it keeps
// what it held.
TEST_F(SharedFolderTest, ReplacedFileKeepsItsContentUnderItsOtherName) {
    std::ofstream("zp1.bmp", std::ios::binary) << "previous";
    std::filesystem::create_hard_link("zp1.bmp", "other-name");
    const auto photo = patternPhoto();
    ASSERT_EQ(photo::BuildPhotoFile(photo.data()), photo::PhotoBuildResult::Done);
    EXPECT_EQ(testsupport::readText("other-name"), "previous");
    EXPECT_EQ(std::filesystem::file_size("zp1.bmp"), 38862u);
}
#endif

}  // namespace
