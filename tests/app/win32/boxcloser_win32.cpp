#include "boxcloser_win32.h"

#include <algorithm>

namespace {

MessageBoxCloser* g_closer = nullptr;  // the armed closer of this (the one) thread

std::wstring windowText(HWND window) {
    std::wstring text(std::size_t(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(std::size_t(GetWindowTextW(window, text.data(), int(text.size()))));
    return text;
}

std::wstring className(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

ShownBox describe(HWND box) {
    ShownBox shown;
    shown.owner = GetWindow(box, GW_OWNER);
    shown.caption = windowText(box);
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child)) continue;
        const std::wstring kind = className(child);
        const LONG style = GetWindowLongW(child, GWL_STYLE);
        if (_wcsicmp(kind.c_str(), L"Button") == 0) {
            shown.buttons.push_back({GetDlgCtrlID(child), windowText(child)});
        } else if (_wcsicmp(kind.c_str(), L"Static") == 0) {
            if ((style & SS_TYPEMASK) == SS_ICON)
                shown.icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
            else if (GetWindowTextLengthW(child) > 0)
                shown.text = windowText(child);
        }
    }
    return shown;
}

BOOL CALLBACK collectDialog(HWND window, LPARAM found) {
    if (className(window) == L"#32770" && IsWindowVisible(window))
        reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
    return TRUE;
}

}  // namespace

MessageBoxCloser::MessageBoxCloser() {
    g_closer = this;
    m_timer = SetTimer(nullptr, 0, 20, &MessageBoxCloser::onTimer);
}

MessageBoxCloser::~MessageBoxCloser() {
    KillTimer(nullptr, m_timer);
    g_closer = nullptr;
}

void CALLBACK MessageBoxCloser::onTimer(HWND, UINT, UINT_PTR, DWORD) {
    if (g_closer != nullptr) g_closer->closeOpenBoxes();
}

void MessageBoxCloser::closeOpenBoxes() {
    std::vector<HWND> open;
    EnumThreadWindows(GetCurrentThreadId(), &collectDialog, reinterpret_cast<LPARAM>(&open));
    std::erase_if(m_closing, [](HWND box) { return !IsWindow(box); });
    for (HWND box : open) {
        if (std::ranges::find(m_closing, box) != m_closing.end())
            continue;  // already told to close
        m_boxes.push_back(describe(box));
        m_closing.push_back(box);
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
}
