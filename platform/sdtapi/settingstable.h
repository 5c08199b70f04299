// The reader library's settings as its settings files and the environment
// give them: one NAME=VALUE a line, with the environment variables' names (in
// any case) and value syntax (README.md, "Settings files"). The files' text
// is decoded by base/settingstext.h. Platform-neutral: where the files are is
// settingsfiles.h's business.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/settingstext.h"

namespace sdtapi {

// One setting as found. `malformed` is set when the line naming it is not
// NAME=VALUE (then `value` is empty): the setting is present but unusable.
struct SettingEntry {
    std::string value;
    bool malformed = false;
    bool operator==(const SettingEntry&) const = default;
};

// What a program may tell its user about a file: `line` is 0 when the
// problem is the whole file's (it cannot be read).
struct SettingsProblem {
    std::filesystem::path file;  // empty for text given to parse()
    int line = 0;
    std::string reason;
};

class SettingsTable {
public:
    // The settings one file's bytes give, in any encoding
    // base::decodeSettingsText() reads. Blank lines and lines starting with
    // '#' or ';' are comments; spaces and tabs around the name and the value
    // are trimmed. Names are matched in any case. A line with an empty value
    // is skipped, as an empty variable counts as unset. A line without '=',
    // or whose name holds a space, is malformed: it binds its first word to a
    // malformed entry and is a problem; a line with no name, or one that
    // cannot be decoded, binds nothing and is a problem. A later line for the same name replaces an
    // earlier one.
    static SettingsTable parse(std::string_view bytes);

    // The settings in `file`; an empty table when it is missing, and one
    // with only a problem when it is not a regular file, cannot be read or is
    // longer than 64 KiB. Throws nothing but std::bad_alloc.
    static SettingsTable load(const std::filesystem::path& file);

    // The files' settings merged, lowest precedence first: a later file's
    // entry replaces an earlier one's for the same name.
    static SettingsTable load(const std::vector<std::filesystem::path>& files);

    // `higher`'s entries replace this table's for the same names; its
    // problems follow this table's.
    void overlay(const SettingsTable& higher);

    // The entry for `name`, in any case.
    std::optional<SettingEntry> find(std::string_view name) const;
    bool empty() const { return m_entries.empty(); }

    // The files' and lines' problems, in the order met.
    const std::vector<SettingsProblem>& problems() const { return m_problems; }

private:
    static SettingsTable fromLines(const std::vector<base::SettingsLine>& lines,
                                   const std::filesystem::path& file);

    std::map<std::string, SettingEntry, std::less<>> m_entries;  // names in upper case
    std::vector<SettingsProblem> m_problems;
};

// "FILE line N: reason" (or "FILE: reason" for a whole file), the file in UTF-8.
std::string describeProblem(const SettingsProblem& problem);

// The setting `name`: the environment variable when it is set and not empty,
// else the table's entry, else nullopt.
std::optional<SettingEntry> lookupSetting(const SettingsTable& files, const std::string& name);

}  // namespace sdtapi
