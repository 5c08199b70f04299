// Where a program's DLLs are looked for. On Windows, a library loaded by
// its bare name (by this program, or by a reader library it loaded) is
// otherwise also looked for in the working directory, which is the user's
// (Documents, a download folder): a file planted there would be loaded and
// run. POSIX loaders never search the working directory by default.
#pragma once

namespace base {

// Takes the working directory out of the DLL search order for the rest of
// the process (SetDllDirectoryW(L"")); a no-op off Windows. Called first
// thing in every program's entry point, before anything is loaded.
void excludeWorkingDirectoryFromDllSearch();

}  // namespace base
