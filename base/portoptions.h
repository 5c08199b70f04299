// The --port and --baud options of idcard-read and idcard-serve (and
// idcard-sim's --speed): their values and every text about them, built
// from the port and speed tables (ports.h, speeds.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base {

// "usb or COM1 to COM16": the port names a command line takes.
const std::string& portChoicesText();

// "115200, 57600, 38400, 19200 or 9600": the line speeds, fastest first.
const std::string& speedChoicesText();

// The port `value` names (portFromName); nullopt and `*error` set
// ("unknown port \"COM17\": use usb or COM1 to COM16") when none.
std::optional<int> portOption(std::string_view value, std::string* error);

// The line speed `value` names (speedFromText); nullopt and `*error` set
// ("unsupported speed \"4800\": use 115200, ... or 9600") when none.
std::optional<int> speedOption(std::string_view value, std::string* error);

// The help text's entries for the port option (`--port P`) and a speed
// option (`option`, such as "--baud N", then `what` it sets), their text
// from column `column`. Each ends in a line feed.
std::string portOptionHelp(std::size_t column);
std::string speedOptionHelp(std::string_view option, std::string_view what, std::size_t column);

}  // namespace base
