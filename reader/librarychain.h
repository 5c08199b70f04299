// Whether another account could put a different file in the place of a
// library, judged from what the system tells of each object on its way: the
// folders from the root down, then the file. A pure decision over that
// description, so that every system checks it; librarytrust_win32.cpp
// describes the objects it holds open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace reader {

// Access rights, with the values of Windows' access masks.
namespace accessright {
constexpr std::uint32_t kWriteData = 0x2;   // on a folder: add a file
constexpr std::uint32_t kAppendData = 0x4;  // on a folder: add a folder
constexpr std::uint32_t kDeleteChild = 0x40;
constexpr std::uint32_t kDelete = 0x10000;
constexpr std::uint32_t kWriteDac = 0x40000;
constexpr std::uint32_t kWriteOwner = 0x80000;
constexpr std::uint32_t kGenericAll = 0x10000000;
constexpr std::uint32_t kGenericWrite = 0x40000000;
}  // namespace accessright

// One object as the system describes it; only what concerns accounts other
// than the trusted ones (administrators, the system, the installer service
// and the user running the program).
struct ChainObject {
    std::string path;                // UTF-8, as messages show it
    bool link = false;               // a symbolic link, junction or other reparse point
    std::string untrustedOwner;      // the owner's name when it is not a trusted account
    bool withoutAccessList = false;  // no access list: everyone may do everything
    struct Grant {
        std::string account;
        std::uint32_t rights;
    };
    // What the access list allows the other accounts on the object itself
    // (not what it only hands down to new objects inside).
    std::vector<Grant> othersAllowed;
};

// Where an object stands on the way to the library.
enum class ChainRole {
    // A folder above the library's folder: whoever may delete, rename or
    // replace what is in it, or change its rights, could swap the folders
    // below. Adding new entries to it replaces nothing already there.
    Ancestor,
    // The library's folder: besides, whoever may add files to it could put
    // a library there that the maker's file loads by its bare name.
    LibraryFolder,
    // The library file: whoever may write, delete or re-permit it.
    LibraryFile,
};

// Why someone else could change `object` in `role`, as "it belongs to X",
// "X may change it"; empty when nobody could.
std::string changeableBy(const ChainObject& object, ChainRole role);

struct ChainProblem {
    std::size_t index;   // into the chain
    std::string reason;  // changeableBy's
};

// The first object of `chain` (the folders from the root down, the library's
// folder last among them, then the library file) that someone else could
// change; nothing when none. An empty chain is no problem of its own.
std::optional<ChainProblem> firstChangeable(const std::vector<ChainObject>& chain);

}  // namespace reader
