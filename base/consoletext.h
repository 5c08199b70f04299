// Text for the user on standard output and standard error, given as UTF-8.
// On Windows a console gets it as UTF-16 through WriteConsoleW, all of it in
// one call, and the console's code page is left as it is (a program started
// from cmd must not leave cmd in another code page); a file or a pipe gets
// the UTF-8 bytes unchanged. Elsewhere the bytes go out as they are.
#pragma once

#include <cstdio>
#include <string_view>

namespace base {

// Call first in main: on Windows stdout and stderr carry bytes unchanged
// from then on (binary mode: a CR LF written stays CR LF).
void prepareStandardStreams();

// Writes `utf8` to `stream` (stdout or stderr) and flushes it; false when
// not all of it could be written.
bool writeText(std::FILE* stream, std::string_view utf8);

// This process's console as its exit would leave it. All false elsewhere
// than on Windows, and without a console.
struct ConsoleFacts {
    // The only program on its console, which closes as it exits: a console
    // program started from Explorer (or by a program that gave it a console
    // of its own).
    bool aloneOnConsole = false;
    bool windowVisible = false;  // that console's window is shown
    // Standard input, output and error are all that console: none is a
    // file, a pipe or missing.
    bool streamsOnConsole = false;
};
ConsoleFacts consoleFacts();

// Whether to wait for a key before exiting, so that a person sees what was
// printed before the console closes: only alone on a visible console with
// nothing redirected, and not told otherwise. A caller that reads the
// output, a hidden console or a scheduled task would wait for ever.
inline bool shouldWaitForKey(const ConsoleFacts& facts, bool noPause) {
    return !noPause && facts.aloneOnConsole && facts.windowVisible && facts.streamsOnConsole;
}

// Shows `prompt` on the console and waits for a key press there. Does
// nothing without a console.
void waitForKey(std::string_view prompt);

// What the command-line programs show before their own console closes.
inline constexpr std::string_view kPressAnyKeyPrompt =
    "\r\n按任意键关闭此窗口。Press any key to close this window.\r\n";

}  // namespace base
