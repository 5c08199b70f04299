#include "app/win32/wintext.h"

namespace app {

std::wstring fromUtf16(std::u16string_view text) {
    return std::wstring(text.begin(), text.end());
}

std::u16string toUtf16(std::wstring_view text) {
    return std::u16string(text.begin(), text.end());
}

std::string toUtf8(std::wstring_view text) {
    if (text.empty()) return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string result(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), result.data(), size, nullptr,
                        nullptr);
    return result;
}

std::wstring errorText(std::string_view text) {
    if (text.empty()) return std::wstring();
    UINT codePage = CP_UTF8;
    int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()),
                                   nullptr, 0);
    if (size == 0) {
        codePage = CP_ACP;
        size = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    }
    std::wstring result(size_t(size), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), result.data(), size);
    return result;
}

}  // namespace app
