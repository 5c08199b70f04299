// A file created for writing and held exclusively while it is open, so that
// another program holding it open makes creation fail rather than racing the
// write. One implementation per platform (file_posix.cpp, file_win32.cpp).
#pragma once

#include <cstdint>
#include <filesystem>

namespace photo {

class ExclusiveFile {
public:
    // Creates `name`, or truncates it to zero length when it exists, open
    // for reading and writing and not shared. Throws base::PlatformError with the
    // system's reason when it cannot; an existing file is then untouched.
    static ExclusiveFile create(const std::filesystem::path& name);

    ExclusiveFile(ExclusiveFile&& other) noexcept;
    ExclusiveFile& operator=(ExclusiveFile&&) = delete;
    ~ExclusiveFile();

    // Writes `length` bytes at position 0 in one write and closes the file.
    // Returns the count written, 0 when the write fails or length <= 0.
    int writeAll(const std::uint8_t* buffer, int length);

private:
    explicit ExclusiveFile(std::intptr_t handle) : m_handle(handle) {}
    void close() noexcept;

    std::intptr_t m_handle;
};

}  // namespace photo
