// Runs a test inside a fresh temporary working directory, since the read
// command writes "zp1.bmp" into the current directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace readertest {

class TempWorkDir {
public:
    TempWorkDir() : m_previous(std::filesystem::current_path()) {
        std::random_device random;
        do {
            m_dir = std::filesystem::temp_directory_path() /
                    ("idcard-reader-test-" + std::to_string(random()));
        } while (!std::filesystem::create_directory(m_dir));
        std::filesystem::current_path(m_dir);
    }
    ~TempWorkDir() {
        std::error_code ignored;
        std::filesystem::current_path(m_previous, ignored);
        std::filesystem::remove_all(m_dir, ignored);
    }
    TempWorkDir(const TempWorkDir&) = delete;
    TempWorkDir& operator=(const TempWorkDir&) = delete;

    const std::filesystem::path& path() const { return m_dir; }

private:
    std::filesystem::path m_previous;
    std::filesystem::path m_dir;
};

}  // namespace readertest
