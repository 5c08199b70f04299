#include "settingstable.h"

#include <cstdio>
#include <cstdlib>

namespace sdtapi {
namespace {

constexpr std::string_view kBlank = " \t\r";
constexpr std::size_t kMaxFileBytes = 64 * 1024;

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(kBlank);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kBlank);
    return text.substr(first, last - first + 1);
}

bool hasBlank(std::string_view text) {
    return text.find_first_of(kBlank) != std::string_view::npos;
}

}  // namespace

SettingsTable SettingsTable::parse(std::string_view text) {
    SettingsTable table;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        const std::string_view line = trim(text.substr(0, newline));
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;

        const auto equals = line.find('=');
        const std::string_view name = trim(line.substr(0, equals));
        if (equals == std::string_view::npos || hasBlank(name)) {
            // Not NAME=VALUE: the setting its first word names is unusable.
            const std::string_view word = line.substr(0, line.find_first_of(" \t\r="));
            if (!word.empty())
                table.m_entries.insert_or_assign(std::string(word), SettingEntry{{}, true});
            continue;
        }
        const std::string_view value = trim(line.substr(equals + 1));
        if (name.empty() || value.empty()) continue;
        table.m_entries.insert_or_assign(std::string(name),
                                         SettingEntry{std::string(value), false});
    }
    return table;
}

SettingsTable SettingsTable::load(const std::filesystem::path& file) {
    // No exception may leave the library: error codes and C stdio only.
    // Only a regular file is read (a FIFO would block, a device never end).
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return {};
#ifdef _WIN32
    std::FILE* in = _wfopen(file.c_str(), L"rb");
#else
    std::FILE* in = std::fopen(file.c_str(), "rb");
#endif
    if (in == nullptr) return {};
    std::string text;
    char chunk[4096];
    std::size_t got = 0;
    while (text.size() <= kMaxFileBytes && (got = std::fread(chunk, 1, sizeof chunk, in)) > 0)
        text.append(chunk, got);
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed || text.size() > kMaxFileBytes) return {};
    return parse(text);
}

SettingsTable SettingsTable::load(const std::vector<std::filesystem::path>& files) {
    SettingsTable merged;
    for (const auto& file : files) merged.overlay(load(file));
    return merged;
}

void SettingsTable::overlay(const SettingsTable& higher) {
    for (const auto& [name, entry] : higher.m_entries) m_entries.insert_or_assign(name, entry);
}

std::optional<SettingEntry> SettingsTable::find(std::string_view name) const {
    const auto it = m_entries.find(name);
    if (it == m_entries.end()) return std::nullopt;
    return it->second;
}

std::optional<SettingEntry> lookupSetting(const SettingsTable& files, const std::string& name) {
    if (const char* value = std::getenv(name.c_str()); value != nullptr && *value != '\0')
        return SettingEntry{value, false};
    return files.find(name);
}

}  // namespace sdtapi
