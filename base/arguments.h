// A program's command-line arguments as UTF-8, whatever the system passed:
// on Windows they are taken again from the UTF-16 command line
// (CommandLineToArgvW), since main's narrow arguments are in the ANSI code
// page and lose every character it lacks; on POSIX they are argv's bytes.
#pragma once

#include <string>
#include <vector>

namespace base {

// The arguments after the program name. `argc` and `argv` are main's; on
// Windows they are used only when the UTF-16 command line cannot be had.
std::vector<std::string> utf8Arguments(int argc, char** argv);

}  // namespace base
