#include "serve/tray/traywindow_win32.h"

#include <wtsapi32.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/modulepath_win32.h"
#include "base/widetext_win32.h"
#include "serve/program/runningservice.h"
#include "serve/runtime/log.h"
#include "serve/tray/logonstart.h"
#include "serve/tray/logonstart_win32.h"
#include "serve/tray/trayinterface_win32.h"
#include "serve/tray/traytext.h"

namespace serve {
namespace {

constexpr UINT kIconCallback = WM_APP + 2;
constexpr UINT kStateChanged = WM_APP + 3;
// lParam: a new std::string, the diagnostics report's text, for the window
// to put on the clipboard and delete.
constexpr UINT kDiagnosticsBuilt = WM_APP + 4;
constexpr UINT kIconId = 1;
constexpr UINT_PTR kWaitTimer = 1;

// Copies `text` into a fixed field, cut to fit with its terminator.
template <std::size_t N>
void copyField(wchar_t (&field)[N], const std::wstring& text) {
    const std::size_t count = std::min(text.size(), N - 1);
    std::copy_n(text.begin(), count, field);
    field[count] = L'\0';
}

}  // namespace

TrayWindow::TrayWindow(HINSTANCE instance, int iconResource, std::filesystem::path logFile)
    : m_instance(instance), m_logFile(std::move(logFile)) {
    m_icon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(iconResource), IMAGE_ICON,
                                           GetSystemMetrics(SM_CXSMICON),
                                           GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = m_icon;
    windowClass.lpszClassName = kTrayWindowClass;
    RegisterClassExW(&windowClass);
    m_taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    // A top-level window that is never shown: message-only windows miss
    // the broadcast that Explorer has restarted.
    m_window = CreateWindowExW(0, kTrayWindowClass, base::wideFromUtf16(trayTitle()).c_str(),
                               WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, instance, this);
    if (m_window != nullptr)
        m_sessionNotices =
            WTSRegisterSessionNotification(m_window, NOTIFY_FOR_THIS_SESSION) != FALSE;
}

TrayWindow::~TrayWindow() {
    if (m_window != nullptr) DestroyWindow(m_window);
    if (m_icon != nullptr) DestroyIcon(m_icon);
}

void TrayWindow::show(RunningService& service, std::string portName,
                      std::filesystem::path settingsFolder) {
    m_service = &service;
    m_portName = std::move(portName);
    m_settingsFolder = std::move(settingsFolder);
    if (!m_session.active()) service.pauseCardEvents();
    addIcon();
}

void TrayWindow::showWithoutService(const std::wstring& tooltip) {
    m_tooltipWithoutService = tooltip;
    addIcon();
}

NOTIFYICONDATAW TrayWindow::iconData(UINT flags) const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = m_window;
    data.uID = kIconId;
    data.uFlags = flags;
    return data;
}

void TrayWindow::addIcon() {
    if (m_iconShown) return updateTooltip();
    NOTIFYICONDATAW data = iconData(NIF_ICON | NIF_MESSAGE | NIF_TIP);
    data.uCallbackMessage = kIconCallback;
    data.hIcon = m_icon;
    // Serving goes on without the icon when the notification area is not
    // there (yet): it is put up again when Explorer announces itself.
    m_iconShown = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    updateTooltip();
}

void TrayWindow::updateTooltip() {
    if (m_service == nullptr) {
        NOTIFYICONDATAW data = iconData(NIF_TIP);
        copyField(data.szTip, m_tooltipWithoutService);
        Shell_NotifyIconW(NIM_MODIFY, &data);
        return;
    }
    ReaderState state;
    {
        std::lock_guard lock(m_stateMutex);
        state = m_state;
    }
    NOTIFYICONDATAW data = iconData(NIF_TIP);
    copyField(data.szTip,
              base::wideFromUtf16(trayTooltip(m_service->address(), m_portName, state)));
    Shell_NotifyIconW(NIM_MODIFY, &data);
}

void TrayWindow::notify(const std::wstring& text, DWORD iconFlag) {
    NOTIFYICONDATAW data = iconData(NIF_INFO);
    copyField(data.szInfoTitle, base::wideFromUtf16(trayTitle()));
    copyField(data.szInfo, text);
    data.dwInfoFlags = iconFlag;
    Shell_NotifyIconW(NIM_MODIFY, &data);
}

void TrayWindow::setReaderState(const ReaderState& state) {
    {
        std::lock_guard lock(m_stateMutex);
        m_state = state;
    }
    if (m_window != nullptr) PostMessageW(m_window, kStateChanged, 0, 0);
}

void TrayWindow::showMenu() {
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, kOpenTestPage, L"打开测试页(&T)");
    AppendMenuW(menu, MF_STRING, kOpenLog, L"打开日志(&L)");
    AppendMenuW(menu, MF_STRING, kOpenSettingsFolder, L"打开设置文件所在文件夹(&S)");
    AppendMenuW(menu, MF_STRING, kCheckReader, L"检查读卡器(&C)");
    AppendMenuW(menu, MF_STRING | (m_service ? 0 : MF_GRAYED), kCopyDiagnostics,
                base::wideFromUtf16(copyDiagnosticsMenuText()).c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    const LogonStartValues values = logonStartValues();
    const LogonStartEntry entry =
        logonStartEntry(values.machine, values.user, autoStartPolicy().value);
    AppendMenuW(menu,
                MF_STRING | (entry.checked ? MF_CHECKED : 0) | (entry.enabled ? 0 : MF_GRAYED),
                kToggleStartAtLogon, base::wideFromUtf16(entry.text).c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, kQuit, L"退出(&X)");
    SetMenuDefaultItem(menu, kOpenTestPage, FALSE);

    POINT cursor{};
    GetCursorPos(&cursor);
    // The menu closes when the user clicks elsewhere only if this window is
    // in the foreground while it is up.
    SetForegroundWindow(m_window);
    const UINT chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON,
                                       cursor.x, cursor.y, 0, m_window, nullptr);
    PostMessageW(m_window, WM_NULL, 0, 0);
    DestroyMenu(menu);
    if (chosen != 0) command(chosen);
}

void TrayWindow::open(const std::wstring& target) {
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(m_window, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32)
        MessageBoxW(m_window, (L"无法打开 Cannot open:\n" + target).c_str(),
                    base::wideFromUtf16(trayTitle()).c_str(), MB_OK | MB_ICONWARNING);
}

void TrayWindow::command(UINT id) {
    switch (id) {
        case kOpenTestPage:
            if (m_service) open(base::wideFromUtf8(m_service->address()));
            break;
        case kOpenLog:
            open(m_logFile.wstring());
            break;
        case kOpenSettingsFolder:
            open(m_settingsFolder.wstring());
            break;
        case kCheckReader:
            if (m_service) m_service->checkReader();
            break;
        case kToggleStartAtLogon:
            toggleLogonStart();
            break;
        case kCopyDiagnostics:
            copyDiagnostics();
            break;
        case kQuit:
            DestroyWindow(m_window);
            break;
    }
}

void TrayWindow::toggleLogonStart() {
    // As the values are now, not as they were when the menu was shown.
    const LogonStartValues values = logonStartValues();
    const LogonStartAction action =
        logonStartEntry(values.machine, values.user, autoStartPolicy().value).action;
    if (action == LogonStartAction::None) return;
    const LSTATUS status = setLogonStartForThisUser(action == LogonStartAction::SetForThisUser,
                                                    base::modulePath(nullptr).wstring());
    if (status != ERROR_SUCCESS)
        MessageBoxW(m_window,
                    (L"无法更改登录时启动。Cannot change the start at logon (system error " +
                     std::to_wstring(status) + L").")
                        .c_str(),
                    base::wideFromUtf16(trayTitle()).c_str(), MB_OK | MB_ICONWARNING);
}

void TrayWindow::copyDiagnostics() {
    if (m_service == nullptr) return;
    // Built on the reader's worker (it searches for a card): the window
    // stays live meanwhile and takes the text when it comes.
    const HWND window = m_window;
    m_service->diagnosticsText([window](const std::string& report) {
        auto* text = new std::string(report);
        if (!PostMessageW(window, kDiagnosticsBuilt, 0, reinterpret_cast<LPARAM>(text)))
            delete text;
    });
}

DWORD TrayWindow::putOnClipboard(const std::string& report) {
    const std::wstring text = base::wideFromUtf16(clipboardText(report));
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory == nullptr) return GetLastError();
    void* locked = GlobalLock(memory);
    if (locked == nullptr) {
        const DWORD error = GetLastError();
        GlobalFree(memory);
        return error;
    }
    std::memcpy(locked, text.c_str(), bytes);
    GlobalUnlock(memory);
    // Another program may hold the clipboard for a moment.
    BOOL opened = FALSE;
    for (int attempt = 0; attempt < 10 && !(opened = OpenClipboard(m_window)); ++attempt) Sleep(50);
    if (!opened) {
        const DWORD error = GetLastError();
        GlobalFree(memory);
        return error != ERROR_SUCCESS ? error : ERROR_ACCESS_DENIED;
    }
    EmptyClipboard();
    DWORD result = ERROR_SUCCESS;
    // The clipboard owns the memory once it takes it.
    if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
        result = GetLastError();
        GlobalFree(memory);
    }
    CloseClipboard();
    return result;
}

void TrayWindow::sessionChanged(WPARAM code) {
    const SessionActivity::Change change = m_session.update(static_cast<unsigned>(code));
    if (const auto text = sessionEventLogText(static_cast<unsigned>(code), change)) writeLog(*text);
    if (m_service == nullptr) return;  // show() pauses a service that starts meanwhile
    if (change == SessionActivity::Change::Pause) m_service->pauseCardEvents();
    if (change == SessionActivity::Change::Resume) m_service->resumeCardEvents();
}

LRESULT CALLBACK TrayWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self =
            static_cast<TrayWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->m_window = window;
    }
    auto* self = reinterpret_cast<TrayWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return self->handle(message, wParam, lParam);
}

LRESULT TrayWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == m_taskbarCreated && m_taskbarCreated != 0) {
        if (m_service) addIcon();
        return 0;
    }
    switch (message) {
        case kAskPortMessage:
            return m_service ? m_service->port() : 0;
        case kStateChanged:
            updateTooltip();
            return 0;
        case kDiagnosticsBuilt: {
            const std::unique_ptr<std::string> report(reinterpret_cast<std::string*>(lParam));
            const DWORD error = report->empty() ? ERROR_INVALID_DATA : putOnClipboard(*report);
            if (error == ERROR_SUCCESS)
                notify(base::wideFromUtf16(diagnosticsCopiedText()), NIIF_INFO);
            else
                MessageBoxW(
                    m_window,
                    base::wideFromUtf16(cannotCopyDiagnosticsText(report->empty() ? 0 : error))
                        .c_str(),
                    base::wideFromUtf16(trayTitle()).c_str(), MB_OK | MB_ICONWARNING);
            return 0;
        }
        case WM_COMMAND:
            command(LOWORD(wParam));
            return 0;
        case WM_WTSSESSION_CHANGE:
            sessionChanged(wParam);
            return 0;
        // Logging off, shutting down, or Windows Installer's Restart Manager
        // closing it to replace its files: it agrees, and stops as Quit does
        // (the service's sockets closed, the log's last lines written).
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            if (wParam) DestroyWindow(m_window);
            return 0;
        case kIconCallback:
            if (lParam == WM_RBUTTONUP || lParam == WM_CONTEXTMENU) showMenu();
            if (lParam == WM_LBUTTONDBLCLK) command(kOpenTestPage);
            return 0;
        case WM_DESTROY: {
            if (m_sessionNotices) WTSUnRegisterSessionNotification(m_window);
            m_sessionNotices = false;
            if (m_iconShown) {
                NOTIFYICONDATAW data = iconData(0);
                Shell_NotifyIconW(NIM_DELETE, &data);
                m_iconShown = false;
            }
            SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
            m_window = nullptr;
            PostQuitMessage(0);
            return 0;
        }
    }
    return DefWindowProcW(m_window, message, wParam, lParam);
}

int TrayWindow::run() {
    MSG message;
    BOOL got;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return got < 0 ? 1 : static_cast<int>(message.wParam);
}

bool TrayWindow::waitFor(const std::function<bool()>& attempt, UINT intervalMs) {
    const HWND window = m_window;
    SetTimer(window, kWaitTimer, intervalMs, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.hwnd == window && message.message == WM_TIMER && message.wParam == kWaitTimer) {
            if (attempt()) {
                KillTimer(window, kWaitTimer);
                return true;
            }
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return false;
}

}  // namespace serve
