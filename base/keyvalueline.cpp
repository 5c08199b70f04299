#include "base/keyvalueline.h"

namespace base {

std::string_view trimmed(std::string_view text, std::string_view blanks) {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

KeyValueLine splitKeyValueLine(std::string_view line, std::string_view commentMarks,
                               std::string_view blanks) {
    KeyValueLine split;
    split.text = trimmed(line, blanks);
    if (split.text.empty() || commentMarks.find(split.text.front()) != std::string_view::npos)
        return split;
    const auto equals = split.text.find('=');
    if (equals == std::string_view::npos) {
        split.kind = KeyValueLine::Kind::NoEquals;
        return split;
    }
    split.kind = KeyValueLine::Kind::Entry;
    split.key = trimmed(split.text.substr(0, equals), blanks);
    split.value = trimmed(split.text.substr(equals + 1), blanks);
    return split;
}

}  // namespace base
