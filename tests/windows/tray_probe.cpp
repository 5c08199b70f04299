// Asks the session's running idcard-serve-tray what another program may
// (serve/tray/trayinterface_win32.h), for the tests under Wine:
//   tray_probe port          prints its port (0: none answers)
//   tray_probe logon-start   sends the menu's start-at-logon command
//   tray_probe check-reader  sends the menu's check-the-reader command
//   tray_probe copy-diagnostics
//                            empties the clipboard, sends the menu's
//                            复制诊断信息 command and prints the text
//                            (CF_UNICODETEXT) it puts there, in UTF-8 as
//                            it is (CR LF kept); fails when none comes
//                            within 60 s
//   tray_probe close         asks it to close, as taskkill would
//   tray_probe end-session   tells it the session ends (logoff, or an
//                            installer's Restart Manager closing it)
//   tray_probe session CODE  tells it of a session change (WM_WTSSESSION_CHANGE,
//                            CODE as in serve/tray/sessionactivity.h: 7 lock,
//                            8 unlock, 2 and 1 console disconnect and connect)
//   tray_probe http METHOD PORT PATH
//                            the request from this process (of this Wine
//                            session) with the service's own origin; prints
//                            the HTTP status line and the body
//   tray_probe boxes         prints how many message boxes are up
// Exit status 0 when a window was found and took the message (the status
// asked, a box count printed), else 1.
#include <winsock2.h>

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "serve/tray/trayinterface_win32.h"

namespace {

// One request over a new connection to 127.0.0.1:port; prints the status
// line and the body.
int ask(const char* method, int port, const char* path) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s == INVALID_SOCKET ||
        connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return 1;
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    const std::string request =
        std::string(method) + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nOrigin: " + origin + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    send(s, request.data(), static_cast<int>(request.size()), 0);
    std::string answer;
    char buffer[4096];
    for (int got; (got = recv(s, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, got);
    closesocket(s);
    const auto lineEnd = answer.find("\r\n");
    const auto bodyStart = answer.find("\r\n\r\n");
    if (lineEnd == std::string::npos || bodyStart == std::string::npos) return 1;
    std::printf("%s\n%s\n", answer.substr(0, lineEnd).c_str(),
                answer.substr(bodyStart + 4).c_str());
    return 0;
}

BOOL CALLBACK countBox(HWND window, LPARAM count) {
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    if (std::wcscmp(className, L"#32770") == 0 && IsWindowVisible(window))
        ++*reinterpret_cast<int*>(count);
    return TRUE;
}

// The clipboard's text in UTF-8, or nothing when it holds none.
std::optional<std::string> clipboardText() {
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(nullptr)) return std::nullopt;
    std::optional<std::string> text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
            const int bytes =
                WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
            std::string utf8(bytes > 0 ? bytes : 1, '\0');
            WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), bytes, nullptr, nullptr);
            utf8.resize(utf8.size() - 1);
            text = std::move(utf8);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

int copyDiagnostics(HWND window) {
    if (!OpenClipboard(nullptr)) return 1;
    EmptyClipboard();
    CloseClipboard();
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, WM_COMMAND, serve::kCopyDiagnostics, 0, SMTO_ABORTIFHUNG, 5000,
                             &result))
        return 1;
    // The report is built on the service's reader thread (it searches for a
    // card) and put on the clipboard when it comes.
    const ULONGLONG deadline = GetTickCount64() + 60000;
    while (GetTickCount64() < deadline) {
        if (const std::optional<std::string> text = clipboardText()) {
            _setmode(_fileno(stdout), _O_BINARY);
            std::fwrite(text->data(), 1, text->size(), stdout);
            return 0;
        }
        Sleep(100);
    }
    std::fprintf(stderr, "tray_probe: no text on the clipboard within 60 s\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "http") == 0)
        return ask(argv[2], std::atoi(argv[3]), argv[4]);
    if (argc == 2 && std::strcmp(argv[1], "boxes") == 0) {
        int count = 0;
        EnumWindows(countBox, reinterpret_cast<LPARAM>(&count));
        std::printf("%d\n", count);
        return 0;
    }
    HWND window = FindWindowW(serve::kTrayWindowClass, nullptr);
    if (argc == 3 && std::strcmp(argv[1], "session") == 0) {
        DWORD session = 0;
        ProcessIdToSessionId(GetCurrentProcessId(), &session);
        DWORD_PTR result = 0;
        return window != nullptr && SendMessageTimeoutW(window, WM_WTSSESSION_CHANGE,
                                                        static_cast<WPARAM>(std::atoi(argv[2])),
                                                        session, SMTO_ABORTIFHUNG, 5000, &result)
                   ? 0
                   : 1;
    }
    if (argc != 2) return 64;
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
    if (std::strcmp(what, "copy-diagnostics") == 0) return copyDiagnostics(window);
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
