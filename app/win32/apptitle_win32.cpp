#include "app/win32/apptitle_win32.h"

#include <windows.h>

#include <vector>

namespace app {

std::wstring titleFromProgramPath(std::wstring_view programPath) {
    const std::size_t separator = programPath.find_last_of(L"\\/");
    std::wstring name(separator == std::wstring_view::npos ? programPath
                                                           : programPath.substr(separator + 1));
    const std::size_t dot = name.find(L'.');
    if (dot != std::wstring::npos) name.resize(dot);
    if (name.empty()) return name;
    // The first character may be a surrogate pair; it is kept whole.
    const std::size_t firstLength = IS_HIGH_SURROGATE(name[0]) && name.size() > 1 ? 2 : 1;
    if (name.size() > firstLength)
        CharLowerBuffW(name.data() + firstLength, DWORD(name.size() - firstLength));
    return name;
}

std::wstring applicationTitle() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0) return std::wstring();
        if (length < path.size())
            return titleFromProgramPath(std::wstring_view(path.data(), length));
        path.resize(path.size() * 2);  // the name was cut short: try a larger buffer
    }
}

}  // namespace app
