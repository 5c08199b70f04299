// The service's icon in the notification area, and the hidden window behind
// it: the tooltip tells the address and the reader's state; the menu opens
// the test page, the log and the settings folder, checks the reader, sets
// the start at logon and quits. The window lives on the thread that made
// it (the program's main thread); setReaderState may be called from any.
#pragma once

// Before windows.h, which would bring the old winsock.h that the service's
// sockets (Boost.Asio) cannot live with.
#include <winsock2.h>

#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>

#include "serve/readerstate.h"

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
    void show(RunningService& service, std::string portName, std::filesystem::path settingsFolder);
    // A balloon from the icon.
    void notify(const std::wstring& text, DWORD iconFlag);
    // Keeps `state` for the tooltip. Safe from any thread.
    void setReaderState(const ReaderState& state);

    // Runs the window's messages until Quit (or WM_CLOSE, or the end of the
    // session); returns the exit status.
    int run();

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    NOTIFYICONDATAW iconData(UINT flags) const;
    void addIcon();
    void updateTooltip();
    void showMenu();
    void command(UINT id);
    void open(const std::wstring& target);

    HINSTANCE m_instance;
    HICON m_icon = nullptr;
    std::atomic<HWND> m_window{nullptr};  // read by setReaderState on any thread
    UINT m_taskbarCreated = 0;
    std::filesystem::path m_logFile;
    std::filesystem::path m_settingsFolder;
    RunningService* m_service = nullptr;
    std::string m_portName;
    bool m_iconShown = false;

    std::mutex m_stateMutex;
    ReaderState m_state;  // guarded by m_stateMutex
};

}  // namespace serve
