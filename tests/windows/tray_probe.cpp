// Asks the session's running idcard-serve-tray what another program may
// (serve/tray/trayinterface_win32.h), for the tests under Wine:
//   tray_probe port          prints its port (0: none answers)
//   tray_probe logon-start   sends the menu's start-at-logon command
//   tray_probe check-reader  sends the menu's check-the-reader command
//   tray_probe close         asks it to close, as taskkill would
//   tray_probe end-session   tells it the session ends (logoff, or an
//                            installer's Restart Manager closing it)
// Exit status 0 when a window was found and took the message, else 1.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "serve/tray/trayinterface_win32.h"

int main(int argc, char** argv) {
    if (argc != 2) return 64;
    HWND window = FindWindowW(serve::kTrayWindowClass, nullptr);
    const char* what = argv[1];
    if (std::strcmp(what, "port") == 0) {
        DWORD_PTR port = 0;
        if (window != nullptr)
            SendMessageTimeoutW(window, serve::kAskPortMessage, 0, 0, SMTO_ABORTIFHUNG, 5000,
                                &port);
        std::printf("%u\n", static_cast<unsigned>(port));
        return port != 0 ? 0 : 1;
    }
    if (window == nullptr) return 1;
    DWORD_PTR result = 0;
    if (std::strcmp(what, "logon-start") == 0)
        return SendMessageTimeoutW(window, WM_COMMAND, serve::kToggleStartAtLogon, 0,
                                   SMTO_ABORTIFHUNG, 5000, &result)
                   ? 0
                   : 1;
    if (std::strcmp(what, "check-reader") == 0)
        return SendMessageTimeoutW(window, WM_COMMAND, serve::kCheckReader, 0, SMTO_ABORTIFHUNG,
                                   5000, &result)
                   ? 0
                   : 1;
    if (std::strcmp(what, "close") == 0) return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    if (std::strcmp(what, "end-session") == 0) {
        if (!SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP,
                                 SMTO_ABORTIFHUNG, 5000, &result) ||
            result == FALSE)
            return 1;
        return PostMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP) ? 0 : 1;
    }
    return 64;
}
