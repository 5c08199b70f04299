#include "base/settingstext.h"

#include <cstdio>

#include "base/utf.h"

namespace base {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";
constexpr std::string_view kNotUtf16 = "not UTF-16 text (an unpaired surrogate)";
constexpr std::string_view kHalfCharacter = "ends in half a UTF-16 character";

// The line numbered `number` from its decoded text (or nullopt when it could
// not be decoded, then `problem` says why).
SettingsLine makeLine(int number, std::optional<std::string> text, std::string_view problem) {
    if (!text) return {number, {}, std::string(problem)};
    if (!text->empty() && text->back() == '\r') text->pop_back();
    if (text->find('\0') != std::string::npos)
        return {number, {}, "holds a NUL character (UTF-16 without a byte order mark?)"};
    return {number, std::move(*text), {}};
}

// Splits 8-bit text at LF; `decode` turns each line's bytes into UTF-8.
template <typename Decode>
std::vector<SettingsLine> splitBytes(std::string_view text, std::string_view problem,
                                     Decode decode) {
    std::vector<SettingsLine> lines;
    int number = 0;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        lines.push_back(makeLine(++number, decode(text.substr(0, newline)), problem));
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    }
    return lines;
}

std::vector<SettingsLine> splitUtf16(std::string_view bytes, bool bigEndian) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto first = static_cast<unsigned char>(bytes[2 * i]);
        const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
        units[i] = static_cast<char16_t>(bigEndian ? first << 8 | second : second << 8 | first);
    }
    std::vector<SettingsLine> lines;
    std::u16string_view text = units;
    int number = 0;
    while (!text.empty()) {
        const auto newline = text.find(u'\n');
        lines.push_back(makeLine(++number, toUtf8Strictly(text.substr(0, newline)), kNotUtf16));
        text.remove_prefix(newline == std::u16string_view::npos ? text.size() : newline + 1);
    }
    if (bytes.size() % 2 != 0) {
        if (lines.empty() || (!units.empty() && units.back() == u'\n'))
            lines.push_back({number + 1, {}, {}});
        lines.back() = {lines.back().number, {}, std::string(kHalfCharacter)};
    }
    return lines;
}

}  // namespace

std::vector<SettingsLine> decodeSettingsText(std::string_view bytes) {
    const auto asUtf8 = [](std::string_view line) -> std::optional<std::string> {
        if (!isUtf8(line)) return std::nullopt;
        return std::string(line);
    };
    if (bytes.starts_with(kUtf8Mark)) {
        bytes.remove_prefix(kUtf8Mark.size());
        return splitBytes(bytes, "not UTF-8 text", asUtf8);
    }
    if (bytes.starts_with(kUtf16LeMark)) return splitUtf16(bytes.substr(2), false);
    if (bytes.starts_with(kUtf16BeMark)) return splitUtf16(bytes.substr(2), true);
    if (isUtf8(bytes)) return splitBytes(bytes, {}, asUtf8);
    return splitBytes(bytes, "neither UTF-8 nor text in the system's code page",
                      [](std::string_view line) { return utf8FromLegacyText(line); });
}

SettingsFile readSettingsFile(const std::filesystem::path& file) {
    // Error codes and C stdio only: the reader library calls this.
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (status.type() == std::filesystem::file_type::not_found) return {};
    // Only a regular file is read (a FIFO would block, a device never end).
    if (error) return {SettingsFile::State::Unreadable, error.message(), {}};
    if (!std::filesystem::is_regular_file(status))
        return {SettingsFile::State::Unreadable, "not a regular file", {}};
#ifdef _WIN32
    std::FILE* in = _wfopen(file.c_str(), L"rb");
#else
    std::FILE* in = std::fopen(file.c_str(), "rb");
#endif
    if (in == nullptr) return {SettingsFile::State::Unreadable, "cannot be opened", {}};
    std::string bytes;
    char chunk[4096];
    std::size_t got = 0;
    while (bytes.size() <= kMaxSettingsFileBytes &&
           (got = std::fread(chunk, 1, sizeof chunk, in)) > 0)
        bytes.append(chunk, got);
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed) return {SettingsFile::State::Unreadable, "cannot be read", {}};
    if (bytes.size() > kMaxSettingsFileBytes)
        return {SettingsFile::State::Unreadable, "larger than 64 KiB", {}};
    return {SettingsFile::State::Read, {}, decodeSettingsText(bytes)};
}

}  // namespace base
