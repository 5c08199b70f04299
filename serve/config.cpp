#include "serve/config.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "serve/hostpolicy.h"

namespace serve {
namespace {

constexpr std::uintmax_t kMaxConfigBytes = 64 * 1024;

std::string_view trimmed(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

ParsedConfig parseConfig(std::string_view text) {
    ParsedConfig parsed;
    int lineNumber = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;
        if (line.empty() || line.front() == '#') continue;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) return {{}, where + "expected \"key = value\""};
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string_view value = trimmed(line.substr(equals + 1));
        if (key != "allow-origin")
            return {{}, where + "unknown setting \"" + std::string(key) + "\""};
        const auto origin = normalizeOrigin(value);
        if (!origin)
            return {{}, where + "not an http or https origin: \"" + std::string(value) + "\""};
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
    const std::string name = "\"" + loaded.file->string() + "\"";
    std::error_code error;
    const auto size = std::filesystem::file_size(*loaded.file, error);
    if (error) return {{}, loaded.file, "cannot read " + name + ": " + error.message()};
    if (size > kMaxConfigBytes) return {{}, loaded.file, name + " is larger than 64 KiB"};
    std::ifstream in(*loaded.file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in && !in.eof()) return {{}, loaded.file, "cannot read " + name};
    ParsedConfig parsed = parseConfig(text);
    if (!parsed.error.empty()) return {{}, loaded.file, name + " " + parsed.error};
    loaded.config = std::move(parsed.config);
    return loaded;
}

}  // namespace serve
