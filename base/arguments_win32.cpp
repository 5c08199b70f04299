#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include "base/arguments.h"
#include "base/widetext_win32.h"

namespace base {

std::vector<std::string> utf8Arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return argc <= 1 ? std::vector<std::string>{}
                         : std::vector<std::string>(argv + 1, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(utf8FromWide(wide[i]));
    LocalFree(wide);
    return arguments;
}

}  // namespace base
