#include <windows.h>

#include "app/win32/apptitle_win32.h"

#include <vector>

#include "app/programtitle.h"

namespace app {

std::wstring titleFromProgramPath(std::wstring_view programPath) {
    const auto lowerCase = [](std::u16string_view text) {
        std::wstring lowered(text.begin(), text.end());
        if (!lowered.empty()) CharLowerBuffW(lowered.data(), DWORD(lowered.size()));
        return std::u16string(lowered.begin(), lowered.end());
    };
    const std::u16string title = app::titleFromProgramPath(
        std::u16string(programPath.begin(), programPath.end()), lowerCase);
    return std::wstring(title.begin(), title.end());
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
