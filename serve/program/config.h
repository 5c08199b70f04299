// The administrator's configuration file: the web origins whose pages may
// use the reader. It is read once at start; nothing changes it over HTTP.
//
// Format: one setting a line, "key = value", in any encoding
// base/settingstext.h decodes (UTF-8 with or without a byte order mark,
// UTF-16 with one, CR LF or LF); blank lines and lines starting with '#' or
// ';' are ignored. The one key is "allow-origin" in any case (may repeat);
// its value is an http or https origin, "scheme://host[:port]".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace serve {

struct ServeConfig {
    std::vector<std::string> allowOrigins;  // normalised
};

struct ParsedConfig {
    ServeConfig config;
    std::string error;  // "line N: reason"; empty when valid
};

// The settings of a file's `bytes`; stops at the first line that cannot be
// decoded or is malformed.
ParsedConfig parseConfig(std::string_view bytes);

// The places the configuration file is looked for, in order; the first that
// exists is read. One implementation per platform.
std::vector<std::filesystem::path> configFileCandidates();

// The origins the machine policy allows (Windows: the multi-string value
// AllowedOrigins of HKLM\SOFTWARE\Policies\idcard-reader), as set, in
// UTF-8; none elsewhere. One implementation per platform.
std::vector<std::string> machinePolicyOrigins();

// Why the machine policies that switch something (AutoStart, BrowserAccess:
// base/policyswitch.h) are ignored, for those of malformed values; told at
// start as settings problems. None elsewhere. One implementation per platform.
std::vector<std::string> machinePolicySwitchProblems();

// `policy` normalised; the error names the policy value and the first entry
// that is not an http or https origin.
ParsedConfig parsePolicyOrigins(const std::vector<std::string>& policy);

struct LoadedConfig {
    ServeConfig config;
    std::optional<std::filesystem::path> file;  // the file read, if any
    std::string error;                          // names the file (UTF-8); empty when fine
};

// Reads `file`; when it is not given, the first existing candidate, or no
// file at all (an empty configuration).
LoadedConfig loadConfig(const std::optional<std::filesystem::path>& file);

}  // namespace serve
