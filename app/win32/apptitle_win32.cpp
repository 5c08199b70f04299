#include <windows.h>

#include "app/win32/apptitle_win32.h"

#include "app/core/programtitle.h"
#include "base/modulepath_win32.h"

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
    const std::wstring path = base::modulePath(nullptr).wstring();
    if (path.empty()) return std::wstring();
    return titleFromProgramPath(path);
}

}  // namespace app
