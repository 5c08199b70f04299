/* What the installer's tests ask of a Start-menu shortcut, through the
 * shell's own interfaces:
 *
 *   shortcut_probe show LINK    prints "target=", "arguments=", "folder=" (as
 *                               stored) and "folder_expanded=" lines, UTF-8
 *   shortcut_probe read LINK FOLDER
 *                               starts LINK's program with its arguments in
 *                               its working folder, environment variables
 *                               expanded, as Windows' shell starts a
 *                               shortcut (Wine's passes them unexpanded),
 *                               waits for the program's window, presses its
 *                               读卡 button, waits for zp1.bmp in FOLDER
 *                               (where the program is to put it, which may
 *                               be another than the one it starts in), then
 *                               closes the window
 *
 * Exit status 0 on success, 1 on a failure (said on stderr), 64 bad usage.
 * Waits are bounded (a minute each) so that a hung program fails the test.
 */
#define WIN32_LEAN_AND_MEAN
#define COBJMACROS
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <stdio.h>
#include <wchar.h>

enum { kWaitSteps = 600, kStepMs = 100 };

typedef struct {
    wchar_t target[MAX_PATH];
    wchar_t arguments[1024];
    wchar_t folder[MAX_PATH];
    wchar_t folderExpanded[MAX_PATH];
} Shortcut;

static int loadShortcut(const wchar_t* path, Shortcut* out) {
    IShellLinkW* link = NULL;
    IPersistFile* file = NULL;
    int ok = 0;
    if (FAILED(CoCreateInstance(&CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, &IID_IShellLinkW,
                                (void**)&link)))
        return 0;
    if (SUCCEEDED(IShellLinkW_QueryInterface(link, &IID_IPersistFile, (void**)&file))) {
        ok = SUCCEEDED(IPersistFile_Load(file, path, STGM_READ)) &&
             SUCCEEDED(IShellLinkW_GetPath(link, out->target, MAX_PATH, NULL, SLGP_RAWPATH)) &&
             SUCCEEDED(IShellLinkW_GetArguments(link, out->arguments, 1024)) &&
             SUCCEEDED(IShellLinkW_GetWorkingDirectory(link, out->folder, MAX_PATH)) &&
             ExpandEnvironmentStringsW(out->folder, out->folderExpanded, MAX_PATH) != 0;
        IPersistFile_Release(file);
    }
    IShellLinkW_Release(link);
    return ok;
}

static void printLine(const char* key, const wchar_t* value) {
    char utf8[4 * MAX_PATH + 4096];
    WideCharToMultiByte(CP_UTF8, 0, value, -1, utf8, sizeof utf8, NULL, NULL);
    printf("%s=%s\n", key, utf8);
}

typedef struct {
    DWORD processId;
    HWND found;
} WindowSearch;

static BOOL CALLBACK matchTopWindow(HWND window, LPARAM context) {
    WindowSearch* search = (WindowSearch*)context;
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && IsWindowVisible(window) &&
        GetWindow(window, GW_OWNER) == NULL) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

static BOOL CALLBACK matchReadButton(HWND window, LPARAM context) {
    wchar_t text[32];
    if (GetWindowTextW(window, text, 32) > 0 && wcscmp(text, L"读卡") == 0) {
        *(HWND*)context = window;
        return FALSE;
    }
    return TRUE;
}

static int readThroughWindow(const Shortcut* shortcut, const wchar_t* photoFolder) {
    wchar_t bitmap[MAX_PATH + 16];
    swprintf(bitmap, MAX_PATH + 16, L"%ls\\zp1.bmp", photoFolder);
    DeleteFileW(bitmap);

    wchar_t commandLine[MAX_PATH + 1024 + 4];
    swprintf(commandLine, sizeof commandLine / sizeof *commandLine, L"\"%ls\" %ls",
             shortcut->target, shortcut->arguments);
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info;
    if (!CreateProcessW(shortcut->target, commandLine, NULL, NULL, FALSE, 0, NULL,
                        shortcut->folderExpanded, &startup, &info)) {
        fprintf(stderr, "shortcut_probe: the shortcut's program did not start (%lu)\n",
                GetLastError());
        return 1;
    }
    CloseHandle(info.hThread);
    WindowSearch search = {info.dwProcessId, NULL};
    for (int i = 0; i < kWaitSteps && search.found == NULL; ++i) {
        Sleep(kStepMs);
        EnumWindows(matchTopWindow, (LPARAM)&search);
    }
    HWND button = NULL;
    if (search.found != NULL) EnumChildWindows(search.found, matchReadButton, (LPARAM)&button);
    int status = 1;
    if (button == NULL) {
        fprintf(stderr, "shortcut_probe: no window with a 读卡 button\n");
    } else {
        PostMessageW(button, BM_CLICK, 0, 0);
        for (int i = 0; i < kWaitSteps && status != 0; ++i) {
            Sleep(kStepMs);
            WIN32_FILE_ATTRIBUTE_DATA data;
            if (GetFileAttributesExW(bitmap, GetFileExInfoStandard, &data) && data.nFileSizeLow > 0)
                status = 0;
        }
        if (status != 0) fprintf(stderr, "shortcut_probe: no zp1.bmp in the expected folder\n");
    }
    if (search.found != NULL) PostMessageW(search.found, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(info.hProcess, kWaitSteps * kStepMs) != WAIT_OBJECT_0) {
        TerminateProcess(info.hProcess, 1);
        fprintf(stderr, "shortcut_probe: the window did not close\n");
        status = 1;
    }
    CloseHandle(info.hProcess);
    return status;
}

int wmain(int argc, wchar_t** argv) {
    const int show = argc == 3 && wcscmp(argv[1], L"show") == 0;
    if (!show && !(argc == 4 && wcscmp(argv[1], L"read") == 0)) {
        fprintf(stderr, "usage: shortcut_probe show LINK | read LINK FOLDER\n");
        return 64;
    }
    CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    Shortcut shortcut;
    if (!loadShortcut(argv[2], &shortcut)) {
        fprintf(stderr, "shortcut_probe: cannot read the shortcut\n");
        return 1;
    }
    if (show) {
        printLine("target", shortcut.target);
        printLine("arguments", shortcut.arguments);
        printLine("folder", shortcut.folder);
        printLine("folder_expanded", shortcut.folderExpanded);
        return 0;
    }
    return readThroughWindow(&shortcut, argv[3]);
}
