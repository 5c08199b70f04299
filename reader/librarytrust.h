// Whether a maker's library file may be loaded: it runs with the rights of
// whoever starts the program, so nobody else may have put it there or be
// able to replace it. The file, its folder and every folder above it must be
// owned by an administrator (root; on Windows Administrators, SYSTEM or
// TrustedInstaller) or by the user running the program, and nobody else may
// write to them (Linux: no group or other write bit, a sticky folder such
// as /tmp included; Windows: no right to delete, rename or re-permit
// anything on the way, nor to add files to the library's own folder); no
// symbolic link (on Windows no reparse point) may stand on the way. The
// maker's default folder on Windows lies under ProgramData, where every user
// may create folders and, by inheritance, files: a folder made there
// without changing its rights is refused.
//
// The check and the load are one step: each folder is opened relative to
// the one above it and held while the file is loaded, and the file loaded is
// the one checked (Linux: through its descriptor; Windows: held open so
// that nobody may write, rename or delete it or a folder above it), so that
// nothing can be swapped in between.
#pragma once

#include <filesystem>
#include <string>

#include "reader/libraryfile.h"

namespace reader {

struct TrustedOpening {
    // Why the file is not loaded: someone else could have put it there, with
    // how to put that right. Empty when it was checked and `opened` tells
    // how its loading went.
    std::string refused;
    OpenedLibrary opened;
};

// Checks `file` (a full path) and the folders on its way and, when nobody
// else could have put it there, loads it (openLibraryFile).
TrustedOpening openTrustedLibraryFile(const std::filesystem::path& file);

#ifdef _WIN32
// Who besides administrators, the system, the installer service and this
// user may change a library's folder of owner `owner` (a PSID) and access
// list `dacl` (a PACL; null: everyone may), as "BUILTIN\Users may change
// it"; empty when nobody.
std::string whoElseMayChange(void* owner, void* dacl);
#endif

}  // namespace reader
