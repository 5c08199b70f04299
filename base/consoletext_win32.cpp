#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <string>

#include "base/consoletext.h"

namespace base {
namespace {

// `utf8` as UTF-16; a byte that is not UTF-8 becomes U+FFFD.
std::wstring widened(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

// The console behind `stream`, or nullptr when it is a file, a pipe or none.
HANDLE consoleOf(std::FILE* stream) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return nullptr;
    return handle;
}

bool writeConsole(HANDLE console, std::wstring_view text) {
    while (!text.empty()) {
        DWORD written = 0;
        if (!WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &written,
                           nullptr) ||
            written == 0)
            return false;
        text.remove_prefix(written);
    }
    return true;
}

}  // namespace

void prepareStandardStreams() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool writeText(std::FILE* stream, std::string_view utf8) {
    if (const HANDLE console = consoleOf(stream)) {
        std::fflush(stream);
        return writeConsole(console, widened(utf8));
    }
    const bool written = std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
    return std::fflush(stream) == 0 && written;
}

ConsoleFacts consoleFacts() {
    ConsoleFacts facts;
    const HWND window = GetConsoleWindow();
    if (window == nullptr) return facts;
    DWORD processes[2] = {};
    facts.aloneOnConsole = GetConsoleProcessList(processes, 2) == 1;
    facts.windowVisible = IsWindowVisible(window) != FALSE;
    facts.streamsOnConsole = true;
    for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE handle = GetStdHandle(which);
        DWORD mode = 0;
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
            facts.streamsOnConsole = false;
    }
    return facts;
}

void waitForKey(std::string_view prompt) {
    const HANDLE input =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    const HANDLE output =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (output != INVALID_HANDLE_VALUE) {
        writeConsole(output, widened(prompt));
        CloseHandle(output);
    }
    if (input == INVALID_HANDLE_VALUE) return;
    FlushConsoleInputBuffer(input);
    for (;;) {
        INPUT_RECORD record{};
        DWORD read = 0;
        if (!ReadConsoleInputW(input, &record, 1, &read) || read == 0) break;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
    }
    CloseHandle(input);
}

}  // namespace base
