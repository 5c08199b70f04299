// The reader library's settings as its settings files and the environment
// give them: one NAME=VALUE a line, with the environment variables' names and
// value syntax (README.md, "Settings files"). Platform-neutral: where the
// files are is settingsfiles.h's business.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sdtapi {

// One setting as found. `malformed` is set when the line naming it is not
// NAME=VALUE (then `value` is empty): the setting is present but unusable.
struct SettingEntry {
    std::string value;
    bool malformed = false;
    bool operator==(const SettingEntry&) const = default;
};

class SettingsTable {
public:
    // The settings one file's text gives. Blank lines and lines starting
    // with '#' or ';' are comments; spaces and tabs around the name and the
    // value are trimmed (a trailing CR too). A line with an empty value is
    // skipped, as an empty variable counts as unset. A line without '=', or
    // whose name holds a space, is malformed and binds its first word to a
    // malformed entry. A later line for the same name replaces an earlier one.
    static SettingsTable parse(std::string_view text);

    // The settings in `file`; an empty table when it is missing, is not a
    // regular file, cannot be read or is longer than 64 KiB. Throws nothing
    // but std::bad_alloc.
    static SettingsTable load(const std::filesystem::path& file);

    // The files' settings merged, lowest precedence first: a later file's
    // entry replaces an earlier one's for the same name.
    static SettingsTable load(const std::vector<std::filesystem::path>& files);

    // `higher`'s entries replace this table's for the same names.
    void overlay(const SettingsTable& higher);

    std::optional<SettingEntry> find(std::string_view name) const;
    bool empty() const { return m_entries.empty(); }

private:
    std::map<std::string, SettingEntry, std::less<>> m_entries;
};

// The setting `name`: the environment variable when it is set and not empty,
// else the table's entry, else nullopt.
std::optional<SettingEntry> lookupSetting(const SettingsTable& files, const std::string& name);

}  // namespace sdtapi
