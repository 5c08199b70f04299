// A shared library opened by its full path, for the lifetime of the process
// (never closed: the functions taken from it are used until the end).
#pragma once

#include <filesystem>
#include <string>

namespace reader {

struct OpenedLibrary {
    void* handle = nullptr;  // nullptr when it did not open
    std::string error;       // the system's reason when it did not, UTF-8
};

// Opens `file` (a full path). On Windows the libraries it loads by their
// bare names are looked for in its own folder, then the system's folders
// (LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS),
// never the working directory.
OpenedLibrary openLibraryFile(const std::filesystem::path& file);

// The exported symbol `name` of an opened library; nullptr without one.
void* librarySymbol(void* handle, const char* name);

// Why `file`, which did not open, is not for this program, when its header
// tells: "this is a 32-bit DLL; install the x86 package" and the like.
// Empty when the header names this program's kind or is no library's.
std::string binaryMismatch(const std::filesystem::path& file);

}  // namespace reader
