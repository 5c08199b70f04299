// The full name of a loaded program or DLL, however long.
#pragma once

#include <windows.h>

#include <filesystem>

namespace base {

// The file `module` was loaded from (nullptr: this process's program); an
// empty path when the system cannot tell.
std::filesystem::path modulePath(HMODULE module);

}  // namespace base
