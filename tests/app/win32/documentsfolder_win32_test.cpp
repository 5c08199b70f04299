// The Start-menu entry's working folder: the user's Documents, as the shell
// knows it (moved by folder redirection or OneDrive), never a folder
// derived from the profile's name.
#include <windows.h>

#include "app/win32/documentsfolder_win32.h"

#include <gtest/gtest.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>

namespace {

TEST(DocumentsFolder, becomesTheWorkingDirectory) {
    PWSTR documents = nullptr;
    ASSERT_TRUE(
        SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_CREATE, nullptr, &documents)));
    const std::filesystem::path expected(documents);
    CoTaskMemFree(documents);
    const std::filesystem::path before = std::filesystem::current_path();

    ASSERT_TRUE(app::workInDocumentsFolder());
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), expected))
        << std::filesystem::current_path() << " against " << expected;
    std::filesystem::current_path(before);
}

}  // namespace
