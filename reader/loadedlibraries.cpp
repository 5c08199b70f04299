/*
 * Chooses, opens and binds the reader library and the photo decoder, and collects in words
 * whatever went wrong. For each role, loadRole takes a file from chooseFile, opens it, and binds
 * its functions through a SymbolLookup into a table of its own; only a complete set is copied into
 * the shared ReaderLibrary. loadLibraries joins the problems of both roles, and loadedLibraries
 * keeps the one result for the whole process.
 */
#include "reader/loadedlibraries.h"

#include <system_error>
#include <utility>

#include "base/pathtext.h"
#include "reader/libraryfile.h"
#include "reader/librarytrust.h"

namespace reader {
namespace {

// A function's exported names, most likely first: plain, then as a 32-bit
// Windows compiler decorates a __stdcall function with `argumentBytes`
// bytes of arguments (Microsoft's, then MinGW's when told to keep the @N).
template <class Function>
bool bindFunction(const SymbolLookup& lookup, const char* name, int argumentBytes,
                  Function& target) {
    // argumentBytes must match the function's 32-bit parameters, four bytes for each int or
    // pointer: 12 stands for three of them. A wrong count goes unnoticed with libraries that
    // export plain names.
    const std::string decorated = std::string(name) + "@" + std::to_string(argumentBytes);
    for (const std::string& candidate : {std::string(name), "_" + decorated, decorated}) {
        if (void* symbol = lookup(candidate.c_str())) {
            target = reinterpret_cast<Function>(symbol);
            return true;
        }
    }
    // target keeps its earlier value when no name matches.
    return false;
}

template <class Function>
void bindRequired(const SymbolLookup& lookup, const char* name, int argumentBytes, Function& target,
                  std::vector<std::string>& missing) {
    // Only the plain name is reported, whichever spellings were tried.
    if (!bindFunction(lookup, name, argumentBytes, target)) missing.emplace_back(name);
}

std::string roleName(LibraryRole role) {
    return role == LibraryRole::Reader ? "reader library" : "photo decoder";
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// How a refused library is told after its name.
std::string notUsed(const LibraryInUse& library) {
    return " is not used: " + library.refused;
}

// Whether something stands at `path`: a maker's file there that cannot be
// loaded is told, never passed over for ours.
bool present(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// The file `role` is loaded from; `problem` says why there is none.
LibraryInUse chooseFile(LibraryRole role, const LibraryFolders& folders, std::string& problem) {
    const std::string name(libraryFileName(role));
    // With the maker's folder in doubt, our own file is not taken either, since a maker's library
    // that should come first might be overlooked.
    if (!folders.makerProblem.empty()) {
        problem = "The " + roleName(role) + " cannot be looked for: " + folders.makerProblem;
        return {};
    }
    if (const auto maker = folders.maker / base::pathFromUtf8(name); present(maker))
        return {maker, false, {}};
    if (const auto ours = folders.ours / base::pathFromUtf8(name); present(ours))
        return {ours, true, {}};
    problem = "The " + roleName(role) + " " + name + " is neither in " +
              base::utf8FromPath(folders.maker) + " nor in " + base::utf8FromPath(folders.ours);
    return {};
}

// Opens `role`'s file and binds its functions into `functions`; the reason
// when that fails.
std::string loadRole(LibraryRole role, const LibraryFolders& folders, ReaderLibrary& functions,
                     LibraryInUse& inUse) {
    std::string problem;
    // inUse is filled even if loading fails later, so that libraryInUseText can still name the
    // file. An empty file means that none was chosen, and problem says why.
    inUse = chooseFile(role, folders, problem);
    if (inUse.file.empty()) return problem;
    const std::string shown = "The " + roleName(role) + " " + base::utf8FromPath(inUse.file);
    OpenedLibrary opened;
    if (inUse.ours) {
        opened = openLibraryFile(inUse.file);
    } else {
        TrustedOpening trusted = openTrustedLibraryFile(inUse.file);
        if (!trusted.refused.empty()) {
            // The reason is kept in inUse as well as returned, so the listing of libraries and the
            // problem message agree. A refusal ends the role: our own file is not tried in its
            // place.
            inUse.refused = trusted.refused;
            return shown + notUsed(inUse);
        }
        opened = std::move(trusted.opened);
    }
    if (!opened.handle) {
        // A mismatch found in the file itself takes precedence over the loader's error, which is
        // told only when binaryMismatch has nothing to say.
        const std::string mismatch = binaryMismatch(inUse.file);
        return shown + " cannot be loaded: " + (mismatch.empty() ? opened.error : mismatch);
    }
    const SymbolLookup lookup = [handle = opened.handle](const char* name) {
        return librarySymbol(handle, name);
    };
    // Binding goes into a fresh table, so a library that lacks a required function leaves
    // functions as it was.
    ReaderLibrary bound;
    const auto missing = role == LibraryRole::Reader ? bindReaderFunctions(lookup, bound)
                                                     : bindDecoderFunction(lookup, bound);
    if (!missing.empty()) return shown + " cannot be used: it lacks " + joined(missing);
    if (role == LibraryRole::Reader) {
        // The assignment below replaces the whole table, so the decoder's entry is carried over
        // first. This keeps the two roles independent of the order they are loaded in.
        bound.unpackPhoto = functions.unpackPhoto;
        functions = bound;
    } else {
        functions.unpackPhoto = bound.unpackPhoto;
    }
    return {};
}

}  // namespace

std::vector<std::string> bindReaderFunctions(const SymbolLookup& lookup, ReaderLibrary& library) {
    std::vector<std::string> missing;
    bindRequired(lookup, "SDT_SetCOMBaud", 12, library.setComBaud, missing);
    bindRequired(lookup, "SDT_GetCOMBaud", 8, library.getComBaud, missing);
    bindRequired(lookup, "SDT_GetSAMIDToStr", 12, library.getSamIdToStr, missing);
    bindRequired(lookup, "SDT_StartFindIDCard", 12, library.startFindIdCard, missing);
    bindRequired(lookup, "SDT_SelectIDCard", 12, library.selectIdCard, missing);
    bindRequired(lookup, "SDT_ReadBaseMsg", 24, library.readBaseMsg, missing);
    bindFunction(lookup, "SDT_ReadBaseFPMsg", 32, library.readBaseFpMsg);
    // Ours alone has these, under their plain names.
    library.checkPort = reinterpret_cast<SdtapiCheckPortFunction>(lookup("SDTAPI_CheckPort"));
    // A name that is not found is stored as a null pointer and not reported as missing; callers
    // must test these entries before use.
    library.portDevice = reinterpret_cast<SdtapiPortDeviceFunction>(lookup("SDTAPI_PortDevice"));
    library.usbReaders = reinterpret_cast<SdtapiUsbReadersFunction>(lookup("SDTAPI_UsbReaders"));
    library.settingsProblems =
        reinterpret_cast<SdtapiSettingsProblemsFunction>(lookup("SDTAPI_SettingsProblems"));
    return missing;
}

std::vector<std::string> bindDecoderFunction(const SymbolLookup& lookup, ReaderLibrary& library) {
    std::vector<std::string> missing;
    bindRequired(lookup, "unpack", 12, library.unpackPhoto, missing);
    return missing;
}

LoadedLibraries loadLibraries(const LibraryFolders& folders) {
    LoadedLibraries loaded;
    std::string problems;
    // Each role is paired with the address of its own entry in loaded, which loadRole fills in
    // place. A failure of one does not stop the other; two failures give two lines.
    for (const auto& [role, inUse] : {std::pair{LibraryRole::Reader, &loaded.reader},
                                      std::pair{LibraryRole::Decoder, &loaded.decoder}}) {
        const std::string problem = loadRole(role, folders, loaded.functions, *inUse);
        if (!problem.empty()) problems += (problems.empty() ? "" : "\n") + problem;
    }
    // Set only after both roles are done, because binding the reader replaces the whole table,
    // including this field.
    loaded.functions.problem = problems;
    return loaded;
}

const LoadedLibraries& loadedLibraries() {
    // Concurrent first callers wait for the one initialisation. A failure is kept as well, so a
    // library installed later is found only after the program restarts.
    static const LoadedLibraries loaded = loadLibraries(libraryFolders());
    return loaded;
}

const ReaderLibrary& loadedReaderLibrary() {
    return loadedLibraries().functions;
}

std::string libraryInUseText(const LibraryInUse& library) {
    if (library.file.empty()) return "none";
    const std::string text =
        base::utf8FromPath(library.file) + (library.ours ? " (ours)" : " (the maker's)");
    return library.refused.empty() ? text : text + notUsed(library);
}

}  // namespace reader
