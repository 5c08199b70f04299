// Loading card image files: only a regular file is read, so that nothing
// but a file can stand for a card and nothing makes the load wait.
#include "platform/device/cardimage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "tempdir.h"

namespace {

struct NotAFile {
    std::string name;
    std::filesystem::path path;  // relative: made in the test's folder
    bool makeFolder = false;
};

void PrintTo(const NotAFile& row, std::ostream* out) {
    *out << row.name;
}

class CardImageNotAFileTest : public testing::TestWithParam<NotAFile> {
protected:
    testsupport::TempDir m_dir;
};

TEST_P(CardImageNotAFileTest, IsRefusedNamingTheFileAndWhy) {
    std::filesystem::path path = GetParam().path;
    if (GetParam().makeFolder) {
        path = m_dir / path;
        std::filesystem::create_directory(path);
    }
    std::string error;
    EXPECT_FALSE(device::loadCardImage(path, &error));
    EXPECT_EQ(error, path.string() + ": not a regular file, so not a card image");
}

INSTANTIATE_TEST_SUITE_P(Cases, CardImageNotAFileTest,
                         testing::Values(NotAFile{"Folder", "card.idcard", true},
                                         NotAFile{"Device", "/dev/null"}),
                         [](const testing::TestParamInfo<NotAFile>& info) {
                             return info.param.name;
                         });

}  // namespace
