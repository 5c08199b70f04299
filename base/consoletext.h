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

// True when this program is the only one on its console: on Windows, a
// console program started from Explorer, whose console window closes as it
// exits. Always false elsewhere and when there is no console.
bool ownsConsoleAlone();

// Shows `prompt` on the console and waits for a key press there. Does
// nothing without a console.
void waitForKey(std::string_view prompt);

// What the command-line programs show before their own console closes.
inline constexpr std::string_view kPressAnyKeyPrompt =
    "\r\n按任意键关闭此窗口。Press any key to close this window.\r\n";

}  // namespace base
