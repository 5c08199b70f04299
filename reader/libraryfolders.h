// Where the reader library and the photo decoder are looked for: first the
// maker's folder, which no package of ours owns or touches (an IT
// department puts a maker's sdtapi and DLL_File there), then ours, where
// our packages install our own libraries.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace reader {

enum class LibraryRole { Reader, Decoder };

// The file each role is looked for under: "sdtapi.dll" and "DLL_File.dll"
// on Windows, "libsdtapi.so" and "libDLL_File.so" elsewhere.
std::string_view libraryFileName(LibraryRole role);

struct LibraryFolders {
    // The maker's folder, which need not exist. On Windows the machine
    // policy value ReaderLibraryFolder (HKLM\SOFTWARE\Policies\idcard-reader)
    // when set, then the environment variable IDCARD_READER_LIBDIR, then
    // %ProgramData%\idcard-reader\reader; elsewhere IDCARD_READER_LIBDIR,
    // then /usr/local/lib/idcard-reader/reader.
    std::filesystem::path maker;
    // What chose `maker`, for messages: "policy ReaderLibraryFolder",
    // "IDCARD_READER_LIBDIR" or "default".
    std::string makerChosenBy;
    // Why the chosen setting cannot be used (a relative folder, which would
    // be looked up from the working directory); empty when it can.
    std::string makerProblem;
    // Our libraries: the program's own folder on Windows, ../lib from the
    // program's folder elsewhere (as the packages and the build lay them out).
    std::filesystem::path ours;
};

// The folders of this process.
LibraryFolders libraryFolders();

// The maker's folder of `folders` (and what chose it): `policy` when the
// system's policy names one (empty: none), else IDCARD_READER_LIBDIR when
// set, else `fallback`; a folder that is not absolute sets `makerProblem`.
// Shared by the systems' libraryFolders().
void chooseMakerFolder(LibraryFolders& folders, const std::filesystem::path& policy,
                       const std::filesystem::path& fallback);

}  // namespace reader
