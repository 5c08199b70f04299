#include "settingstable.h"

#include <algorithm>

#include "base/environment.h"
#include "base/keyvalueline.h"
#include "base/pathtext.h"
#include "base/settingstext.h"

namespace sdtapi {
namespace {

bool hasBlank(std::string_view text) {
    return text.find_first_of(base::kLineBlanks) != std::string_view::npos;
}

std::string upperCase(std::string_view name) {
    std::string upper(name);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

}  // namespace

SettingsTable SettingsTable::parse(std::string_view bytes) {
    return fromLines(base::decodeSettingsText(bytes), {});
}

SettingsTable SettingsTable::load(const std::filesystem::path& file) {
    // No exception may leave the library: readSettingsFile throws none.
    const base::SettingsFile read = base::readSettingsFile(file);
    if (read.state != base::SettingsFile::State::Unreadable) return fromLines(read.lines, file);
    SettingsTable table;
    table.m_problems.push_back({file, 0, read.problem});
    return table;
}

SettingsTable SettingsTable::fromLines(const std::vector<base::SettingsLine>& lines,
                                       const std::filesystem::path& file) {
    SettingsTable table;
    for (const base::SettingsLine& decoded : lines) {
        if (!decoded.problem.empty()) {
            table.m_problems.push_back({file, decoded.number, decoded.problem});
            continue;
        }
        const base::KeyValueLine line = base::splitKeyValueLine(decoded.text, "#;");
        if (line.kind == base::KeyValueLine::Kind::Nothing) continue;

        const std::string_view name = line.key;
        if (line.kind == base::KeyValueLine::Kind::NoEquals || hasBlank(name)) {
            // Not NAME=VALUE: the setting its first word names is unusable.
            const std::string_view word = line.text.substr(0, line.text.find_first_of(" \t\r="));
            table.m_entries.insert_or_assign(upperCase(word), SettingEntry{{}, true});
            table.m_problems.push_back({file, decoded.number, "expected NAME=VALUE"});
            continue;
        }
        if (name.empty()) {
            table.m_problems.push_back({file, decoded.number, "expected NAME=VALUE"});
            continue;
        }
        const std::string_view value = line.value;
        if (value.empty()) continue;
        table.m_entries.insert_or_assign(upperCase(name), SettingEntry{std::string(value), false});
    }
    return table;
}

SettingsTable SettingsTable::load(const std::vector<std::filesystem::path>& files) {
    SettingsTable merged;
    for (const auto& file : files) merged.overlay(load(file));
    return merged;
}

void SettingsTable::overlay(const SettingsTable& higher) {
    for (const auto& [name, entry] : higher.m_entries) m_entries.insert_or_assign(name, entry);
    m_problems.insert(m_problems.end(), higher.m_problems.begin(), higher.m_problems.end());
}

std::optional<SettingEntry> SettingsTable::find(std::string_view name) const {
    const auto it = m_entries.find(upperCase(name));
    if (it == m_entries.end()) return std::nullopt;
    return it->second;
}

std::string describeProblem(const SettingsProblem& problem) {
    std::string text = base::utf8FromPath(problem.file);
    if (problem.line > 0) text += " line " + std::to_string(problem.line);
    return text + ": " + problem.reason;
}

std::optional<SettingEntry> lookupSetting(const SettingsTable& files, const std::string& name) {
    if (auto value = base::utf8Environment(name); value && !value->empty())
        return SettingEntry{std::move(*value), false};
    return files.find(name);
}

}  // namespace sdtapi
