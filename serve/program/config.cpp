#include "serve/program/config.h"

#include <algorithm>
#include <system_error>

#include "base/keyvalueline.h"
#include "base/pathtext.h"
#include "base/settingstext.h"
#include "serve/access/hostpolicy.h"

namespace serve {
namespace {

bool sameLetters(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() &&
           std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
           });
}

ParsedConfig parseLines(const std::vector<base::SettingsLine>& lines) {
    ParsedConfig parsed;
    for (const base::SettingsLine& decoded : lines) {
        const std::string where = "line " + std::to_string(decoded.number) + ": ";
        if (!decoded.problem.empty()) return {{}, where + decoded.problem};
        const base::KeyValueLine line = base::splitKeyValueLine(decoded.text, "#;");
        if (line.kind == base::KeyValueLine::Kind::Nothing) continue;
        if (line.kind == base::KeyValueLine::Kind::NoEquals)
            return {{}, where + "expected \"key = value\""};
        const std::string_view key = line.key;
        const std::string_view value = line.value;
        if (!sameLetters(key, "allow-origin"))
            return {{}, where + "unknown setting \"" + std::string(key) + "\""};
        const auto origin = normalizeOrigin(value);
        if (!origin)
            return {{}, where + "not an http or https origin: \"" + std::string(value) + "\""};
        parsed.config.allowOrigins.push_back(*origin);
    }
    return parsed;
}

}  // namespace

ParsedConfig parseConfig(std::string_view bytes) {
    return parseLines(base::decodeSettingsText(bytes));
}

ParsedConfig parsePolicyOrigins(const std::vector<std::string>& policy) {
    ParsedConfig parsed;
    for (const std::string& entry : policy) {
        const auto origin = normalizeOrigin(base::trimmed(entry));
        if (!origin)
            return {
                {},
                "machine policy AllowedOrigins: not an http or https origin: \"" + entry + "\""};
        parsed.config.allowOrigins.push_back(*origin);
    }
    return parsed;
}

LoadedConfig loadConfig(const std::optional<std::filesystem::path>& file) {
    LoadedConfig loaded;
    if (file) {
        loaded.file = *file;
    } else {
        for (const auto& candidate : configFileCandidates()) {
            std::error_code error;
            if (std::filesystem::exists(candidate, error)) {
                loaded.file = candidate;
                break;
            }
        }
        if (!loaded.file) return loaded;
    }
    const std::string name = "\"" + base::utf8FromPath(*loaded.file) + "\"";
    const base::SettingsFile read = base::readSettingsFile(*loaded.file);
    if (read.state == base::SettingsFile::State::Missing)
        return {{}, loaded.file, "cannot read " + name + ": no such file"};
    if (read.state == base::SettingsFile::State::Unreadable)
        return {{}, loaded.file, name + ": " + read.problem};
    ParsedConfig parsed = parseLines(read.lines);
    if (!parsed.error.empty()) return {{}, loaded.file, name + " " + parsed.error};
    loaded.config = std::move(parsed.config);
    return loaded;
}

}  // namespace serve
