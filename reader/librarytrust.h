// Whether a maker's library file may be loaded: it runs with the rights of
// whoever starts the program, so nobody else may have put it there or be
// able to replace it. The file and its folder must be owned by an
// administrator (root; on Windows Administrators, SYSTEM or TrustedInstaller)
// or by the user running the program, and nobody else may write to them.
// The maker's default folder on Windows lies under ProgramData, where every
// user may create folders and, by inheritance, files: a folder made there
// without changing its rights is refused.
#pragma once

#include <filesystem>
#include <string>

namespace reader {

// Empty when `file` may be loaded; otherwise why not and how to put it right.
std::string untrustedLibraryReason(const std::filesystem::path& file);

#ifdef _WIN32
// Who besides administrators, the system, the installer service and this
// user may change an object of owner `owner` (a PSID) and access list
// `dacl` (a PACL; null: everyone may), as "BUILTIN\Users may change it";
// empty when nobody.
std::string whoElseMayChange(void* owner, void* dacl);
#endif

}  // namespace reader
