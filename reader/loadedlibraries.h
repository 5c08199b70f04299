// The reader library and photo decoder a program uses, found (libraryfolders.h)
// and bound by name once, when the program first asks, which every program
// does at start: a library that cannot be used gives a message naming the
// file and the reason, in place of the system's refusal to start the program.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "reader/libraryfolders.h"
#include "reader/readerlibrary.h"

namespace reader {

struct LibraryInUse {
    std::filesystem::path file;  // empty when none was found
    bool ours = false;           // from our folder, not the maker's
    // Why the maker's file is not loaded: someone else could have put it
    // there (librarytrust.h). Empty when it was not refused.
    std::string refused;
};

struct LoadedLibraries {
    // Every function found; `functions.problem` says why one that a read
    // needs is missing.
    ReaderLibrary functions;
    LibraryInUse reader;
    LibraryInUse decoder;
};

// One exported symbol of a library by name; nullptr when it has none.
using SymbolLookup = std::function<void*(const char* name)>;

// Binds the seven reader functions (and our library's SDTAPI_CheckPort,
// SDTAPI_PortDevice, SDTAPI_UsbReaders and SDTAPI_SettingsProblems) into `library`: each by its
// plain name, then by the 32-bit __stdcall decorations ("_SDT_ReadBaseMsg@24",
// "SDT_ReadBaseMsg@24"). Gives the names of the required functions not found; SDT_ReadBaseFPMsg is
// not required (without it the read takes SDT_ReadBaseMsg, as after result 33).
std::vector<std::string> bindReaderFunctions(const SymbolLookup& lookup, ReaderLibrary& library);

// The same for the photo decoder's `unpack`.
std::vector<std::string> bindDecoderFunction(const SymbolLookup& lookup, ReaderLibrary& library);

// Finds, opens and binds both libraries in `folders`, each on its own: the
// maker's file when the maker's folder has one, else ours. A maker's file
// that someone else than an administrator or this user could have put there
// is not loaded (librarytrust.h).
LoadedLibraries loadLibraries(const LibraryFolders& folders);

// This process's libraries (loadLibraries(libraryFolders())), loaded on the
// first call; safe from any thread.
const LoadedLibraries& loadedLibraries();

// "/path/to/libsdtapi.so (ours)" or "... (the maker's)"; a refused file as
// "... (the maker's) is not used: <why>"; "none" when no file was found.
std::string libraryInUseText(const LibraryInUse& library);

}  // namespace reader
