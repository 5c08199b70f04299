// A log file of bounded size, for people to read: each file starts with a
// UTF-8 byte order mark and its lines end in CR LF, so that Notepad on
// every Windows shows it right, and each line is stamped with the local
// time and its offset from UTC ("2026-01-02T11:04:05+08:00 text"). When the
// next line would take the file past `maxBytes`, the file becomes the old
// file ("name.old.ext", replacing the one before) and a new one starts: at
// most two files, about 2 × maxBytes. The folder is made when missing.
// Lives on one thread (the log's).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "serve/runtime/log.h"

namespace serve {

class RotatingLogFile {
public:
    static constexpr std::uintmax_t kDefaultMaxBytes = 1024 * 1024;

    explicit RotatingLogFile(std::filesystem::path file,
                             std::uintmax_t maxBytes = kDefaultMaxBytes);

    // Appends the record's line. Never throws: while the file cannot be
    // opened or written (no such folder allowed, disk full), lines are lost
    // and the next write tries again.
    void write(const LogRecord& record);

    const std::filesystem::path& path() const { return m_path; }
    // "idcard-serve.log" → "idcard-serve.old.log".
    std::filesystem::path oldPath() const;

private:
    bool open();
    void startNewFile();

    const std::filesystem::path m_path;
    const std::uintmax_t m_maxBytes;
    std::ofstream m_file;
    std::uintmax_t m_size = 0;
};

}  // namespace serve
