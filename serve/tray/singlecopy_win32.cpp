#include "serve/tray/singlecopy_win32.h"

namespace serve {

SessionCopy::SessionCopy() {
    // "Local\": the namespace of this logon session; other users' sessions
    // have copies of their own.
    m_mutex = CreateMutexW(nullptr, TRUE, L"Local\\idcard-reader.idcard-serve-tray");
    m_first = m_mutex == nullptr || GetLastError() != ERROR_ALREADY_EXISTS;
}

SessionCopy::~SessionCopy() {
    if (m_mutex == nullptr) return;
    if (m_first) ReleaseMutex(m_mutex);
    CloseHandle(m_mutex);
}

int runningCopyPort(DWORD waitMs) {
    const ULONGLONG deadline = GetTickCount64() + waitMs;
    for (;;) {
        if (HWND window = FindWindowW(kTrayWindowClass, nullptr)) {
            DWORD_PTR port = 0;
            if (SendMessageTimeoutW(window, kAskPortMessage, 0, 0, SMTO_ABORTIFHUNG, 2000, &port) &&
                port != 0)
                return static_cast<int>(port);
        }
        if (GetTickCount64() >= deadline) return 0;
        Sleep(100);
    }
}

}  // namespace serve
