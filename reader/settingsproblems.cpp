#include "reader/settingsproblems.h"

#include <cstring>

namespace reader {
namespace {

// The texts of a list written by SDTAPI_SettingsProblems: each
// NUL-terminated, the list ended by an empty one.
std::vector<std::string> listTexts(const std::vector<char>& list) {
    std::vector<std::string> texts;
    for (std::size_t at = 0; at < list.size() && list[at] != '\0';) {
        const std::size_t end = at + std::strlen(list.data() + at);
        texts.emplace_back(list.data() + at, end - at);
        at = end + 1;
    }
    return texts;
}

}  // namespace

std::vector<std::string> settingsProblems(const ReaderLibrary& library) {
    if (!library.settingsProblems) return {};
    // The files are read afresh at each call: one that grew between the
    // size and the texts is asked for again.
    int size = library.settingsProblems(nullptr, 0);
    for (int attempt = 0; attempt < 3 && size > 0; ++attempt) {
        std::vector<char> list(static_cast<std::size_t>(size) + 1, '\0');
        const int needed = library.settingsProblems(list.data(), size);
        if (needed <= 0) return {};
        if (needed <= size) return listTexts(list);
        size = needed;
    }
    return {};
}

}  // namespace reader
