// Times idcard-reader.exe's start-up: from CreateProcess to the moment its
// message loop first waits for input (WaitForInputIdle), which is after the
// window and every control have handled their first paint. The program is
// started --runs times from this program's folder and closed again; the
// median, least and greatest are printed.
//   window_startup_bench.exe [--runs N]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

struct Found {
    DWORD process;
    HWND window;
};

BOOL CALLBACK findMainWindow(HWND window, LPARAM param) {
    auto* found = reinterpret_cast<Found*>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t name[32] = {};
    GetClassNameW(window, name, 32);
    if (process == found->process && std::wcscmp(name, L"TMainForm") == 0 &&
        IsWindowVisible(window)) {
        found->window = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
    int runs = 20;
    if (argc == 3 && std::wcscmp(argv[1], L"--runs") == 0) runs = std::max(1, _wtoi(argv[2]));
    std::wstring program(MAX_PATH, L'\0');
    program.resize(GetModuleFileNameW(nullptr, program.data(), MAX_PATH));
    program = program.substr(0, program.find_last_of(L"\\/") + 1) + L"idcard-reader.exe";

    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    std::vector<double> millis;
    for (int run = 0; run < runs; ++run) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        std::wstring commandLine = L"\"" + program + L"\"";
        LARGE_INTEGER start{}, idle{};
        QueryPerformanceCounter(&start);
        if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                            nullptr, nullptr, &startup, &process)) {
            std::fwprintf(stderr, L"window_startup_bench: cannot start %ls (%lu)\n",
                          program.c_str(), GetLastError());
            return 1;
        }
        const DWORD waited = WaitForInputIdle(process.hProcess, 60000);
        QueryPerformanceCounter(&idle);
        Found found{process.dwProcessId, nullptr};
        EnumWindows(&findMainWindow, reinterpret_cast<LPARAM>(&found));
        if (waited != 0 || found.window == nullptr) {
            std::fwprintf(stderr, L"window_startup_bench: no window came up\n");
            TerminateProcess(process.hProcess, 1);
            return 1;
        }
        millis.push_back((idle.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart);
        PostMessageW(found.window, WM_CLOSE, 0, 0);
        WaitForSingleObject(process.hProcess, 60000);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    std::sort(millis.begin(), millis.end());
    std::printf(
        "Win32 window, start to first paint over %d starts: median %.1f ms "
        "(least %.1f, greatest %.1f)\n",
        runs, millis[millis.size() / 2], millis.front(), millis.back());
    return 0;
}
