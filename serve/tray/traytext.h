// The words of the service in the notification area, kept apart from the
// window code so that they can be checked on any system. UTF-16, as the
// window API takes them; what comes in UTF-8 is converted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "serve/reader/readerstate.h"

namespace serve {

// The notification area cuts a tooltip after this many UTF-16 units.
inline constexpr std::size_t kTooltipUnits = 127;

// The title of its messages and menu: "网页读卡服务".
std::u16string trayTitle();

// Two lines: "网页读卡服务 http://127.0.0.1:17890/" and the reader's state,
// e.g. "读卡器 USB：无卡"; for a failure the window's message and the
// step's result. At most kTooltipUnits units: a long message is shortened
// and ends in "…".
std::u16string trayTooltip(std::string_view address, std::string_view portName,
                           const ReaderState& state);

// A second copy's message: the running one's address.
std::u16string alreadyRunningText(std::string_view address);

// Why the service could not start (`error`, UTF-8, as the console program
// prints it) and where the log is.
std::u16string cannotStartText(std::string_view error, std::string_view logFile);

// Started at logon, the port is in use (another user's session may hold
// it): a balloon's text saying the service waits for it.
std::u16string portInUseAtLogonText(int port);
// The tooltip meanwhile: "网页读卡服务\n等待端口 17890 空出".
std::u16string waitingForPortTooltip(int port);

// A balloon's text for a reader library or photo decoder that cannot be
// used (`problem`, UTF-8, naming the file and the reason).
std::u16string libraryProblemText(std::string_view problem);

// The menu entry that copies the diagnostics report: "复制诊断信息(&D)".
std::u16string copyDiagnosticsMenuText();
// A balloon's text once the report is on the clipboard.
std::u16string diagnosticsCopiedText();
// A message box's text when it cannot be put there (`systemError`, 0 when
// the report could not be built).
std::u16string cannotCopyDiagnosticsText(unsigned long systemError);

// The report's text (UTF-8, lines ending in LF) as the clipboard holds
// text: UTF-16, lines ending in CR LF.
std::u16string clipboardText(std::string_view utf8);

// A balloon's text for problems told but not acted on at start.
std::u16string startWarningsText(std::size_t count);

}  // namespace serve
