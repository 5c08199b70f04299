#include "serve/runtime/logfile.h"

#include <string>
#include <system_error>

namespace serve {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

RotatingLogFile::RotatingLogFile(std::filesystem::path file, std::uintmax_t maxBytes)
    : m_path(std::move(file)), m_maxBytes(maxBytes) {}

std::filesystem::path RotatingLogFile::oldPath() const {
    std::filesystem::path old = m_path;
    old.replace_extension();
    old += ".old";
    old += m_path.extension();
    return old;
}

bool RotatingLogFile::open() {
    if (m_file.is_open()) return true;
    std::error_code error;
    std::filesystem::create_directories(m_path.parent_path(), error);
    const std::uintmax_t size = std::filesystem::file_size(m_path, error);
    m_size = error ? 0 : size;
    m_file.clear();
    m_file.open(m_path, std::ios::binary | std::ios::app);
    if (!m_file) return false;
    if (m_size == 0) {
        m_file << kByteOrderMark;
        m_size = kByteOrderMark.size();
    }
    return true;
}

void RotatingLogFile::startNewFile() {
    m_file.close();
    std::error_code error;
    std::filesystem::rename(m_path, oldPath(), error);
    if (error) {
        // The old file is held open elsewhere: start this one again rather
        // than grow past the bound.
        m_file.open(m_path, std::ios::binary | std::ios::trunc);
        m_file.close();
    }
}

void RotatingLogFile::write(const LogRecord& record) {
    try {
        const std::string line = localStamp(record.when) + " " + record.text + "\r\n";
        if (!open()) return;
        if (m_size > kByteOrderMark.size() && m_size + line.size() > m_maxBytes) {
            startNewFile();
            if (!open()) return;
        }
        m_file << line;
        m_file.flush();
        if (!m_file) {
            m_file.close();  // opened again, and measured again, by the next write
            return;
        }
        m_size += line.size();
    } catch (const std::exception&) {
        // Out of memory for a line: that line is lost.
    }
}

}  // namespace serve
