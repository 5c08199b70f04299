// The service's icon in the notification area, and the hidden window behind
// it: the tooltip tells the address and the reader's state; the menu opens
// the test page, the log and the settings folder, checks the reader, copies
// the diagnostics report to the clipboard, sets the start at logon and
// quits. It hears of its session being locked,
// unlocked, disconnected and connected again (sessionactivity.h) and pauses
// and resumes the service's card events. The window lives on the thread
// that made it (the program's main thread); setReaderState may be called
// from any.
#pragma once

// Before windows.h, which would bring the old winsock.h that the service's
// sockets (Boost.Asio) cannot live with.
#include <winsock2.h>

#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "serve/reader/readerstate.h"
#include "serve/tray/sessionactivity.h"

namespace serve {

class RunningService;

class TrayWindow {
public:
    // Makes the hidden window (class kTrayWindowClass, singlecopy_win32.h),
    // which answers for the session's copy from then on. `icon` is the
    // program's icon resource.
    TrayWindow(HINSTANCE instance, int iconResource, std::filesystem::path logFile);
    ~TrayWindow();
    TrayWindow(const TrayWindow&) = delete;
    TrayWindow& operator=(const TrayWindow&) = delete;

    bool made() const { return m_window != nullptr; }

    // Puts the icon up for `service` (which must outlive this window), whose
    // reader is on `portName` and whose settings are in `settingsFolder`.
    // The icon comes back when Explorer restarts.
    // Pauses the card events at once when the session is not in use.
    void show(RunningService& service, std::string portName, std::filesystem::path settingsFolder);
    // Puts the icon up before there is a service, with `tooltip`.
    void showWithoutService(const std::wstring& tooltip);
    // A balloon from the icon.
    void notify(const std::wstring& text, DWORD iconFlag);
    // Keeps `state` for the tooltip. Safe from any thread.
    void setReaderState(const ReaderState& state);

    // Runs the window's messages until Quit (or WM_CLOSE, or the end of the
    // session); returns the exit status.
    int run();
    // Runs the window's messages and calls `attempt` every `intervalMs`
    // until it returns true (then true), or until the window is closed
    // (then false; run() must not follow).
    bool waitFor(const std::function<bool()>& attempt, UINT intervalMs);

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    NOTIFYICONDATAW iconData(UINT flags) const;
    void addIcon();
    void updateTooltip();
    void showMenu();
    void command(UINT id);
    void open(const std::wstring& target);
    void toggleLogonStart();
    void copyDiagnostics();
    // Puts `report` (UTF-8) on the clipboard as CF_UNICODETEXT; ERROR_SUCCESS
    // or the system's error.
    DWORD putOnClipboard(const std::string& report);
    void sessionChanged(WPARAM code);

    HINSTANCE m_instance;
    HICON m_icon = nullptr;
    std::atomic<HWND> m_window{nullptr};  // read by setReaderState on any thread
    UINT m_taskbarCreated = 0;
    std::filesystem::path m_logFile;
    std::filesystem::path m_settingsFolder;
    RunningService* m_service = nullptr;
    std::string m_portName;
    bool m_iconShown = false;
    std::wstring m_tooltipWithoutService;
    bool m_sessionNotices = false;  // registered for the session's notifications
    SessionActivity m_session;

    std::mutex m_stateMutex;
    ReaderState m_state;  // guarded by m_stateMutex
};

}  // namespace serve
