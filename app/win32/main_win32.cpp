// Start-up on Windows: loads the reader library and photo decoder, creates
// MainForm (FormCreate runs before it is shown), shows it, says why a library
// cannot be used, and runs the message loop until the window is closed.
// The window owns the program's task-bar button and shows its caption there.
#include <windows.h>

#include <shellapi.h>

#include <exception>

#include "app/win32/apptitle_win32.h"
#include "app/win32/documentsfolder_win32.h"
#include "app/win32/mainform_win32.h"
#include "base/dllsearch.h"
#include "base/widetext_win32.h"
#include "reader/loadedlibraries.h"

namespace {

// Whether the command line holds `argument`.
bool hasArgument(const wchar_t* argument) {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    bool found = false;
    for (int i = 1; arguments != nullptr && i < count; ++i)
        found = found || lstrcmpW(arguments[i], argument) == 0;
    LocalFree(arguments);
    return found;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    base::excludeWorkingDirectoryFromDllSearch();
    // Started from the Start menu: the user's Documents, wherever it is, or
    // else the folder the entry gave.
    if (hasArgument(app::kInDocumentsArgument)) app::workInDocumentsFolder();
    try {
        const reader::ReaderLibrary& library = reader::loadedReaderLibrary();
        app::TMainForm mainForm(library, instance);
        ShowWindow(mainForm.handle(), showCommand);
        UpdateWindow(mainForm.handle());
        // A library that cannot be used is told at once; every Read tells it again.
        if (!library.problem.empty())
            MessageBoxW(mainForm.handle(), base::wideFromMessage(library.problem).c_str(),
                        app::applicationTitle().c_str(), MB_OK | MB_ICONERROR);
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            // Tab and the arrow keys move between the window's controls.
            if (!IsDialogMessageW(mainForm.handle(), &message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        return int(message.wParam);
    } catch (const std::exception& error) {
        MessageBoxW(nullptr, base::wideFromMessage(error.what()).c_str(),
                    app::applicationTitle().c_str(), MB_OK | MB_ICONERROR);
        return 1;
    }
}
