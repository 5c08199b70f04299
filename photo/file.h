// A file written afresh under a name and held exclusively while it is
// written, so that another program holding the old file open makes creation
// fail rather than racing the write. One implementation per platform
// (file_posix.cpp, file_win32.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

namespace photo {

class ExclusiveFile {
public:
    // Opens `name` for writing, empty, and not shared; an existing file of
    // that name is untouched until writeAll. Throws base::PlatformError
    // naming the file, with the system's reason, when it cannot.
    //
    // POSIX: the bytes go to a new file (mode 0600) made beside `name`,
    // which takes the name once written, so that nothing is ever written
    // through the name into an existing file. Refused: a symbolic link
    // (neither it nor its target is touched), anything but a regular file,
    // a file of another account, one this account may not write
    // (read-only), and one another opener holds locked.
    // Windows: `name` is created or truncated in place; a read-only file is
    // refused.
    static ExclusiveFile create(const std::filesystem::path& name);

    ExclusiveFile(ExclusiveFile&& other) noexcept;
    ExclusiveFile& operator=(ExclusiveFile&&) = delete;
    ~ExclusiveFile();

    // Writes `length` bytes at position 0 in one write, closes the file and
    // gives it its name. Returns the count written; 0 when length <= 0 (the
    // file named is then empty) or when the write fails. On POSIX a failed
    // write, close or naming leaves the old file as it was.
    int writeAll(const std::uint8_t* buffer, int length);

private:
    struct Open;  // what the platform holds while the file is open
    explicit ExclusiveFile(std::unique_ptr<Open> open);

    std::unique_ptr<Open> m_open;
};

}  // namespace photo
