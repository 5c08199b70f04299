// A fresh temporary folder per test, removed afterwards, with helpers to
// write the files a card file refers to.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Gives each test an empty folder, made in SetUp and deleted in TearDown, so a derived fixture
// that overrides either must call the base version too.
class TempDirTest : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        // A slash left in the name would nest folders, and TearDown would remove only the
        // innermost.
        std::replace(name.begin(), name.end(), '/', '_');  // parameterised tests
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        m_dir = std::filesystem::temp_directory_path() /
                ("idcard-cardfile-" + std::to_string(stamp) + "-" + name);
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    std::filesystem::path write(const std::string& name, const std::string& content) const {
        const auto path = m_dir / name;
        // The temporary stream closes at the end of this statement, so the content is flushed
        // before the path is returned. Binary mode keeps line endings unchanged.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    static std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
        // A file that cannot be opened yields an empty vector, not an error.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path m_dir;
};
