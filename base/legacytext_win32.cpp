#include <windows.h>

#include "base/settingstext.h"
#include "base/widetext_win32.h"

namespace base {

std::optional<std::string> utf8FromLegacyText(std::string_view bytes) {
    if (bytes.empty()) return std::string();
    const int length = static_cast<int>(bytes.size());
    const int size =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    if (size <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), length, wide.data(), size);
    return utf8FromWide(wide);
}

}  // namespace base
