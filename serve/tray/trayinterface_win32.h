// What other programs may ask of the session's running copy, through its
// hidden top-level window of class kTrayWindowClass: its port
// (kAskPortMessage, answered with the port or 0 while it has none), and the
// commands of its menu (WM_COMMAND with a TrayCommand as wParam; WM_CLOSE
// quits, as Quit does). A second copy and the installer use these; so do
// the tests.
#pragma once

#include <windows.h>

namespace serve {

inline constexpr wchar_t kTrayWindowClass[] = L"idcard-reader.ServiceTray";
inline constexpr UINT kAskPortMessage = WM_APP + 1;

enum TrayCommand : UINT {
    kOpenTestPage = 100,
    kOpenLog = 101,
    kOpenSettingsFolder = 102,
    kCheckReader = 103,
    kToggleStartAtLogon = 104,
    kQuit = 105,
    kCopyDiagnostics = 106,
};

}  // namespace serve
