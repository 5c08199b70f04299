// Temporary folders for tests: a fresh folder of its own, removed with
// everything in it when the test is done, and the same as the current
// directory while in scope (for code that writes "zp1.bmp" where it runs).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class TempDir {
public:
    // A new, empty folder under the system's temporary folder.
    TempDir();
    // A new, empty folder in `parent` that only its owner may write (mode
    // 0755 whatever the umask): for files that must stand where nobody else
    // could have put them, which the sticky, world-writable temporary folder
    // is not.
    explicit TempDir(const std::filesystem::path& parent);
    // Removes the folder and its content, read-only files included.
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return m_path / name;
    }

    // Writes `content` to the file `name` in the folder, making the folders
    // on its way; returns the file's path.
    std::filesystem::path write(const std::filesystem::path& name, std::string_view content) const;

private:
    std::filesystem::path m_path;
};

// A TempDir that is the current directory until it goes out of scope.
class TempWorkDir : public TempDir {
public:
    TempWorkDir();
    ~TempWorkDir();

private:
    std::filesystem::path m_previous;
};

// A file's content; empty when it cannot be read.
std::vector<std::uint8_t> readBytes(const std::filesystem::path& file);
std::string readText(const std::filesystem::path& file);

}  // namespace testsupport
