#include <dlfcn.h>

#include "reader/libraryfile.h"

namespace reader {

OpenedLibrary openLibraryFile(const std::filesystem::path& file) {
    OpenedLibrary opened;
    dlerror();
    // Local: the maker's names stay out of the program's global scope, where
    // they could stand in for another library's.
    opened.handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!opened.handle) {
        const char* error = dlerror();
        opened.error = error ? error : "the system gave no reason";
    }
    return opened;
}

void* librarySymbol(void* handle, const char* name) {
    return dlsym(handle, name);
}

}  // namespace reader
