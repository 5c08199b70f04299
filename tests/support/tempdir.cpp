#include "tempdir.h"

#include <fstream>
#include <iterator>
#include <random>

namespace testsupport {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device random;
    do {
        m_path = fs::temp_directory_path() / ("idcard-test-" + std::to_string(random()));
    } while (!fs::create_directory(m_path));
}

TempDir::TempDir(const fs::path& parent) {
    std::random_device random;
    fs::create_directories(parent);
    do {
        m_path = parent / ("idcard-test-" + std::to_string(random()));
    } while (!fs::create_directory(m_path));
    fs::permissions(m_path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
}

TempDir::~TempDir() {
    std::error_code ignored;
    // A read-only file cannot be deleted on Windows.
    for (fs::recursive_directory_iterator entry(m_path, ignored), end; !ignored && entry != end;
         entry.increment(ignored))
        fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_path, ignored);
}

fs::path TempDir::write(const fs::path& name, std::string_view content) const {
    const fs::path file = m_path / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
    return file;
}

TempWorkDir::TempWorkDir() : m_previous(fs::current_path()) {
    fs::current_path(path());
}

TempWorkDir::~TempWorkDir() {
    std::error_code ignored;
    fs::current_path(m_previous, ignored);
}

std::vector<std::uint8_t> readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace testsupport
