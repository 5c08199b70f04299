// Finding, loading and binding the reader library and the photo decoder:
// the names a maker's library may export, the functions it may lack, files
// for another kind of program, and (on Linux) stand-ins for a maker's
// library in a maker's folder beside our own libraries.
#include "reader/loadedlibraries.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <dlfcn.h>
#include <limits.h>
#endif

#ifdef _WIN32
#include <windows.h>
// After windows.h:
#include <aclapi.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "base/platformerror.h"
#include "reader/librarychain.h"
#include "reader/libraryfile.h"
#include "reader/librarytrust.h"
#include "reader/readsteps.h"
#include "scopedenv.h"
#include "tempdir.h"

namespace {

using reader::ReaderLibrary;

// The required reader functions with their argument bytes, then the optional one.
const std::vector<std::pair<std::string, int>> kRequired = {
    {"SDT_SetCOMBaud", 12},      {"SDT_GetCOMBaud", 8},    {"SDT_GetSAMIDToStr", 12},
    {"SDT_StartFindIDCard", 12}, {"SDT_SelectIDCard", 12}, {"SDT_ReadBaseMsg", 24}};
const std::pair<std::string, int> kFingerprint = {"SDT_ReadBaseFPMsg", 32};

// Stands for a function's address; never called.
char g_addresses[16];

using Symbols = std::map<std::string, void*>;

reader::SymbolLookup lookupIn(const Symbols& symbols) {
    return [&symbols](const char* name) -> void* {
        const auto found = symbols.find(name);
        return found == symbols.end() ? nullptr : found->second;
    };
}

using Naming = std::string (*)(const std::string& name, int bytes);

struct NamingCase {
    const char* what;
    Naming exported;
};

class ReaderNaming : public testing::TestWithParam<NamingCase> {};

// Each naming a maker's library may use: every function is found, the
// optional one too, and each at its own address.
TEST_P(ReaderNaming, bindsEveryFunction) {
    Symbols symbols;
    int next = 0;
    for (const auto& [name, bytes] : kRequired)
        symbols[GetParam().exported(name, bytes)] = &g_addresses[next++];
    symbols[GetParam().exported(kFingerprint.first, kFingerprint.second)] = &g_addresses[next];
    ReaderLibrary library;
    EXPECT_EQ(reader::bindReaderFunctions(lookupIn(symbols), library), std::vector<std::string>{});
    EXPECT_EQ(reinterpret_cast<void*>(library.setComBaud), &g_addresses[0]);
    EXPECT_EQ(reinterpret_cast<void*>(library.readBaseMsg), &g_addresses[5]);
    EXPECT_EQ(reinterpret_cast<void*>(library.readBaseFpMsg), &g_addresses[6]);
    EXPECT_EQ(library.checkPort, nullptr);  // a maker's library has not our own two
    EXPECT_EQ(library.portDevice, nullptr);

    Symbols decoder{{GetParam().exported("unpack", 12), &g_addresses[7]}};
    EXPECT_EQ(reader::bindDecoderFunction(lookupIn(decoder), library), std::vector<std::string>{});
    EXPECT_EQ(reinterpret_cast<void*>(library.unpackPhoto), &g_addresses[7]);
    EXPECT_TRUE(library.usable());
}

INSTANTIATE_TEST_SUITE_P(
    Namings, ReaderNaming,
    testing::Values(NamingCase{"plain", [](const std::string& name, int) { return name; }},
                    NamingCase{"microsoft_stdcall",
                               [](const std::string& name, int bytes) {
                                   return "_" + name + "@" + std::to_string(bytes);
                               }},
                    NamingCase{"mingw_stdcall",
                               [](const std::string& name, int bytes) {
                                   return name + "@" + std::to_string(bytes);
                               }}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(ReaderBinding, fingerprintReadIsOptionalAndTheMissingRequiredOnesAreNamed) {
    Symbols symbols;
    for (const auto& [name, bytes] : kRequired) symbols[name] = &g_addresses[0];
    ReaderLibrary library;
    EXPECT_EQ(reader::bindReaderFunctions(lookupIn(symbols), library), std::vector<std::string>{});
    EXPECT_EQ(library.readBaseFpMsg, nullptr);

    symbols.erase("SDT_SelectIDCard");
    symbols.erase("SDT_ReadBaseMsg");
    ReaderLibrary partial;
    EXPECT_EQ(reader::bindReaderFunctions(lookupIn(symbols), partial),
              (std::vector<std::string>{"SDT_SelectIDCard", "SDT_ReadBaseMsg"}));
    EXPECT_EQ(reader::bindDecoderFunction(lookupIn({}), partial),
              std::vector<std::string>{"unpack"});
    EXPECT_FALSE(partial.usable());
}

// A table that is not usable ends a read before any call, with its reason.
TEST(ReaderBinding, unusableLibraryEndsTheReadWithItsProblem) {
    ReaderLibrary library;
    library.problem =
        "The reader library /x/libsdtapi.so cannot be used: it lacks SDT_SelectIDCard";
    try {
        reader::RunReadSteps(library, 1001, 115200);
        ADD_FAILURE() << "no error";
    } catch (const base::PlatformError& error) {
        EXPECT_EQ(std::string(error.what()), library.problem);
    }
    EXPECT_THROW(reader::searchCard(library, 1001, 115200), base::PlatformError);
}

// A library file for a 32-bit program, as its header tells, in a program of
// 64 bits (every program these tests build).
struct HeaderCase {
    const char* what;
    std::string header;
    std::string expected;
};

std::string elf32(int machine) {
    std::string header(64, '\0');
    header.replace(0, 4,
                   "\x7f"
                   "ELF");
    header[4] = 1;  // 32-bit
    header[5] = 1;  // little-endian
    header[18] = static_cast<char>(machine);
    return header;
}

std::string peFor(int machine) {
    std::string header(0x90, '\0');
    header.replace(0, 2, "MZ");
    header[0x3c] = static_cast<char>(0x80);
    header.replace(0x80, 4, std::string("PE\0\0", 4));
    header[0x84] = static_cast<char>(machine & 0xff);
    header[0x85] = static_cast<char>(machine >> 8);
    return header;
}

#ifdef _WIN32
constexpr const char* kX86Package = "x86";
#else
constexpr const char* kX86Package = "i386";
#endif

class HeaderMismatch : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderMismatch, saysWhatTheFileIsFor) {
    static_assert(sizeof(void*) == 8, "the cases are for a 64-bit program");
    const testsupport::TempDir dir;
    const auto file = dir.write("library", GetParam().header);
    EXPECT_EQ(reader::binaryMismatch(file), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, HeaderMismatch,
    testing::Values(
        HeaderCase{"elf_i386", elf32(3),
                   std::string("this is a 32-bit library; this program is 64-bit; install the ") +
                       kX86Package + " package"},
        HeaderCase{"pe_i386", peFor(0x014c),
                   std::string("this is a 32-bit DLL; this program is 64-bit; install the ") +
                       kX86Package + " package"},
        HeaderCase{"not_a_library", std::string(64, 'x'), ""}, HeaderCase{"too_short", "MZ", ""}),
    [](const auto& info) { return std::string(info.param.what); });

// The decision over the objects on the way to a library, as the Windows
// loader describes them: each object in each place, from the root down.
struct ChainCase {
    const char* what;
    std::vector<reader::ChainObject> chain;
    std::optional<std::size_t> refusedAt;  // nothing: loaded
    std::string reason;
};

reader::ChainObject plainObject(const std::string& path) {
    return {path, false, "", false, {}};
}

reader::ChainObject allowing(const std::string& path, std::uint32_t rights) {
    reader::ChainObject object = plainObject(path);
    object.othersAllowed.push_back({"BUILTIN\\Users", rights});
    return object;
}

std::vector<reader::ChainObject> chainOf(std::vector<reader::ChainObject> objects) {
    return objects;
}

// What ProgramData and the drive's root let every user do: add folders and
// files, write their attributes and extended attributes.
constexpr std::uint32_t kAddEntries = reader::accessright::kWriteData |
                                      reader::accessright::kAppendData | 0x10 /* write EA */ |
                                      0x100 /* write attributes */;

class LibraryChain : public testing::TestWithParam<ChainCase> {};

TEST_P(LibraryChain, refusesTheFirstObjectSomeoneElseCouldChange) {
    const auto problem = reader::firstChangeable(GetParam().chain);
    ASSERT_EQ(problem.has_value(), GetParam().refusedAt.has_value())
        << (problem ? problem->reason : "");
    if (!problem) return;
    EXPECT_EQ(problem->index, *GetParam().refusedAt);
    EXPECT_EQ(problem->reason, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Chains, LibraryChain,
    testing::Values(
        ChainCase{"default_folder_made_by_an_administrator",
                  chainOf({allowing("C:\\", kAddEntries), allowing("C:\\ProgramData", kAddEntries),
                           allowing("C:\\ProgramData\\idcard-reader", kAddEntries),
                           plainObject("C:\\ProgramData\\idcard-reader\\reader"),
                           plainObject("C:\\ProgramData\\idcard-reader\\reader\\sdtapi.dll")}),
                  std::nullopt, ""},
        ChainCase{"ancestor_owned_by_another_user",
                  chainOf({plainObject("C:\\"),
                           [] {
                               auto object = plainObject("C:\\Users\\eve");
                               object.untrustedOwner = "HOST\\eve";
                               return object;
                           }(),
                           plainObject("C:\\Users\\eve\\reader"),
                           plainObject("C:\\Users\\eve\\reader\\sdtapi.dll")}),
                  1, "it belongs to HOST\\eve"},
        ChainCase{"ancestor_others_may_empty",
                  chainOf({allowing("C:\\", reader::accessright::kDeleteChild),
                           plainObject("C:\\maker"), plainObject("C:\\maker\\sdtapi.dll")}),
                  0, "BUILTIN\\Users may change it"},
        ChainCase{
            "ancestor_others_may_rename",
            chainOf({plainObject("C:\\"), allowing("C:\\shared", reader::accessright::kDelete),
                     plainObject("C:\\shared\\maker"),
                     plainObject("C:\\shared\\maker\\sdtapi.dll")}),
            1, "BUILTIN\\Users may change it"},
        ChainCase{
            "ancestor_others_may_re_permit",
            chainOf({plainObject("C:\\"), allowing("C:\\shared", reader::accessright::kWriteDac),
                     plainObject("C:\\shared\\maker"),
                     plainObject("C:\\shared\\maker\\sdtapi.dll")}),
            1, "BUILTIN\\Users may change it"},
        ChainCase{
            "ancestor_without_access_list",
            chainOf({plainObject("C:\\"),
                     [] {
                         auto object = plainObject("C:\\open");
                         object.withoutAccessList = true;
                         return object;
                     }(),
                     plainObject("C:\\open\\maker"), plainObject("C:\\open\\maker\\sdtapi.dll")}),
            1, "it has no access list: everyone may change it"},
        ChainCase{"junction_on_the_way",
                  chainOf({plainObject("C:\\"),
                           [] {
                               auto object = plainObject("C:\\linked");
                               object.link = true;
                               return object;
                           }(),
                           plainObject("C:\\linked\\sdtapi.dll")}),
                  1, "it is a link, which may lead elsewhere at any time"},
        ChainCase{"library_folder_others_may_add_files_to",
                  chainOf({plainObject("C:\\"), allowing("C:\\maker", kAddEntries),
                           plainObject("C:\\maker\\sdtapi.dll")}),
                  1, "BUILTIN\\Users may change it"},
        ChainCase{"library_file_others_may_write",
                  chainOf({plainObject("C:\\"), plainObject("C:\\maker"),
                           allowing("C:\\maker\\sdtapi.dll", reader::accessright::kGenericWrite)}),
                  2, "BUILTIN\\Users may change it"},
        ChainCase{"rights_that_change_nothing",
                  chainOf({allowing("C:\\", 0x1 | 0x20 | 0x80 /* list, traverse, attributes */),
                           allowing("C:\\maker", 0x1 | 0x20 | 0x80),
                           allowing("C:\\maker\\sdtapi.dll", 0x1 | 0x20 | 0x80)}),
                  std::nullopt, ""}),
    [](const auto& info) { return std::string(info.param.what); });

#ifdef _WIN32

std::vector<BYTE> wellKnown(WELL_KNOWN_SID_TYPE type) {
    std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
    DWORD size = static_cast<DWORD>(sid.size());
    if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
    return sid;
}

// An access list granting `rights` to `sid` (and full control to the
// administrators), as the system would read it from a folder.
struct Acl {
    PACL acl = nullptr;
    Acl(std::vector<BYTE>& sid, DWORD rights, DWORD inheritance = NO_INHERITANCE) {
        std::vector<BYTE> administrators = wellKnown(WinBuiltinAdministratorsSid);
        EXPLICIT_ACCESSW entries[2]{};
        for (EXPLICIT_ACCESSW& entry : entries) {
            entry.grfAccessMode = GRANT_ACCESS;
            entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        }
        entries[0].grfAccessPermissions = GENERIC_ALL;
        entries[0].Trustee.ptstrName = reinterpret_cast<LPWSTR>(administrators.data());
        entries[1].grfAccessPermissions = rights;
        entries[1].grfInheritance = inheritance;
        entries[1].Trustee.ptstrName = reinterpret_cast<LPWSTR>(sid.data());
        SetEntriesInAclW(2, entries, nullptr, &acl);
    }
    ~Acl() { LocalFree(acl); }
};

// The rights ProgramData hands down to a folder made in it let the users add
// files: refused, the account named. Read access, rights that only pass on to
// what is made inside, and the trusted accounts are not.
TEST(LibraryTrust, whoElseMayChangeTheFolder) {
    std::vector<BYTE> users = wellKnown(WinBuiltinUsersSid);
    std::vector<BYTE> administrators = wellKnown(WinBuiltinAdministratorsSid);
    std::vector<BYTE> system = wellKnown(WinLocalSystemSid);
    std::vector<BYTE> everyone = wellKnown(WinWorldSid);

    const Acl addFiles(users, FILE_GENERIC_READ | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY);
    EXPECT_NE(
        reader::whoElseMayChange(administrators.data(), addFiles.acl).find("Users may change it"),
        std::string::npos)
        << reader::whoElseMayChange(administrators.data(), addFiles.acl);
    const Acl readOnly(users, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE);
    EXPECT_EQ(reader::whoElseMayChange(administrators.data(), readOnly.acl), "");
    const Acl handedDown(users, GENERIC_ALL, SUB_CONTAINERS_AND_OBJECTS_INHERIT | INHERIT_ONLY);
    EXPECT_EQ(reader::whoElseMayChange(administrators.data(), handedDown.acl), "");
    const Acl systemWrites(system, GENERIC_ALL);
    EXPECT_EQ(reader::whoElseMayChange(administrators.data(), systemWrites.acl), "");
    EXPECT_NE(reader::whoElseMayChange(administrators.data(), nullptr), "");
    // Owned by another account: its owner may change its rights.
    EXPECT_NE(reader::whoElseMayChange(everyone.data(), readOnly.acl).find("it belongs to "),
              std::string::npos);
}

#else

const std::filesystem::path kStandins = IDCARD_STANDINS_DIR;
const std::filesystem::path kOurs = IDCARD_OUR_LIBRARIES_DIR;

reader::LibraryFolders folders(const std::filesystem::path& maker,
                               const std::filesystem::path& ours = kOurs) {
    return {maker, "IDCARD_READER_LIBDIR", "", ours};
}

// The maker's reader library from its folder, our decoder beside the
// program: each library on its own.
TEST(LoadLibraries, makersReaderLibraryFromItsFolderAndOurDecoder) {
    const auto loaded = reader::loadLibraries(folders(kStandins / "plain"));
    EXPECT_EQ(loaded.functions.problem, "");
    EXPECT_EQ(loaded.reader.file, kStandins / "plain" / "libsdtapi.so");
    EXPECT_FALSE(loaded.reader.ours);
    EXPECT_EQ(loaded.decoder.file, kOurs / "libDLL_File.so");
    EXPECT_TRUE(loaded.decoder.ours);
    ASSERT_TRUE(loaded.functions.usable());
    char samId[128] = {};
    EXPECT_EQ(loaded.functions.getSamIdToStr(1001, samId, 1), 0x90);
    EXPECT_STREQ(samId, "STAND-IN");
    EXPECT_EQ(loaded.functions.checkPort, nullptr);
    EXPECT_EQ(reader::libraryInUseText(loaded.reader),
              (kStandins / "plain" / "libsdtapi.so").string() + " (the maker's)");
}

// Without SDT_ReadBaseFPMsg the read takes the plain call: the stand-in's
// answer to it (71) is the read's.
TEST(LoadLibraries, withoutTheFingerprintReadTheReadTakesThePlainCall) {
    const auto loaded = reader::loadLibraries(folders(kStandins / "nofingerprint"));
    ASSERT_EQ(loaded.functions.problem, "");
    EXPECT_EQ(loaded.functions.readBaseFpMsg, nullptr);
    const auto outcome = reader::RunReadSteps(loaded.functions, 1001, 115200);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->step, reader::ReadStep::ReadCard);
    EXPECT_EQ(outcome.failure->code, 0x47);
}

TEST(LoadLibraries, emptyMakersFolderMeansOurs) {
    const testsupport::TempDir empty;
    const auto loaded = reader::loadLibraries(folders(empty.path()));
    EXPECT_EQ(loaded.functions.problem, "");
    EXPECT_TRUE(loaded.reader.ours);
    EXPECT_TRUE(loaded.decoder.ours);
    EXPECT_NE(loaded.functions.checkPort, nullptr);
    EXPECT_NE(loaded.functions.portDevice, nullptr);
}

// Folders for the maker's files made where only root writes (the build
// tree), not in the sticky, world-writable temporary folder.
const std::filesystem::path kTrustedTemp = IDCARD_TRUSTED_TEMP_DIR;

struct ProblemCase {
    const char* what;
    // Makes the maker's folder in `dir`; gives the message expected.
    std::string (*make)(const testsupport::TempDir& dir);
    const char* makerFolder = "maker";  // in `dir`
};

class LibraryProblem : public testing::TestWithParam<ProblemCase> {};

// A library that cannot be used: one message naming the file and why, and
// a table that runs no read.
TEST_P(LibraryProblem, namesTheFileAndTheReason) {
    const testsupport::TempDir dir(kTrustedTemp);
    const std::string expected = GetParam().make(dir);
    const auto loaded = reader::loadLibraries(folders(dir / GetParam().makerFolder, dir / "ours"));
    EXPECT_EQ(loaded.functions.problem, expected);
    EXPECT_FALSE(loaded.functions.usable());
}

constexpr uid_t kNobody = 65534;

// A maker's library is loaded through its checked folder: its $ORIGIN is
// that folder, so helper libraries it names relative to it are found.
TEST(LibraryTrust, aMakersLibrarysOriginIsItsOwnFolder) {
    const testsupport::TempDir dir(kTrustedTemp);
    std::filesystem::create_directories(dir / "maker");
    std::filesystem::copy_file(kStandins / "plain" / "libsdtapi.so",
                               dir / "maker" / "libsdtapi.so");
    const reader::TrustedOpening opening =
        reader::openTrustedLibraryFile(dir / "maker" / "libsdtapi.so");
    ASSERT_EQ(opening.refused, "");
    ASSERT_NE(opening.opened.handle, nullptr) << opening.opened.error;
    char origin[PATH_MAX] = {};
    ASSERT_EQ(dlinfo(opening.opened.handle, RTLD_DI_ORIGIN, origin), 0) << dlerror();
    EXPECT_TRUE(std::filesystem::equivalent(origin, dir / "maker")) << origin;
    dlclose(opening.opened.handle);
}

// The plain stand-in as the maker's reader library in `dir`/`folder`, our
// decoder in `dir`/ours.
std::filesystem::path putStandin(const testsupport::TempDir& dir, const std::string& folder) {
    std::filesystem::create_directories(dir / folder);
    std::filesystem::copy_file(kStandins / "plain" / "libsdtapi.so", dir / folder / "libsdtapi.so");
    std::filesystem::create_directories(dir / "ours");
    std::filesystem::copy_file(kOurs / "libDLL_File.so", dir / "ours" / "libDLL_File.so");
    return dir / folder / "libsdtapi.so";
}

// The message for the reader library `file` refused because of `object`.
std::string refusedFor(const std::filesystem::path& file, const std::filesystem::path& object,
                       const std::string& reason) {
    return "The reader library " + file.string() + " is not used: " + object.string() +
           " could have been put there by another user: " + reason +
           ". Let only root (or you) own and write it: sudo chown root: and sudo chmod go-w";
}

std::string linkRefusedFor(const std::filesystem::path& file, const std::filesystem::path& link) {
    return "The reader library " + file.string() + " is not used: " + link.string() +
           " is a symbolic link, which may lead elsewhere at any time: name the folder it leads "
           "to instead";
}

void setMode(const std::filesystem::path& path, mode_t mode) {
    if (::chmod(path.c_str(), mode) != 0) throw std::runtime_error("chmod " + path.string());
}

void handToNobody(const std::filesystem::path& path) {
    if (::lchown(path.c_str(), kNobody, kNobody) != 0)
        throw std::runtime_error("chown " + path.string());
}

INSTANTIATE_TEST_SUITE_P(
    Problems, LibraryProblem,
    testing::Values(
        ProblemCase{"required_function_missing",
                    [](const testsupport::TempDir& dir) {
                        std::filesystem::create_directories(dir / "maker");
                        std::filesystem::copy_file(kStandins / "incomplete" / "libsdtapi.so",
                                                   dir / "maker" / "libsdtapi.so");
                        std::filesystem::copy_file(kOurs / "libDLL_File.so",
                                                   dir / "maker" / "libDLL_File.so");
                        return "The reader library " + (dir / "maker" / "libsdtapi.so").string() +
                               " cannot be used: it lacks SDT_SelectIDCard";
                    }},
        ProblemCase{"library_for_32_bits",
                    [](const testsupport::TempDir& dir) {
                        dir.write("maker/libsdtapi.so", elf32(3));
                        dir.write("maker/libDLL_File.so", elf32(3));
                        const std::string reason =
                            " cannot be loaded: this is a 32-bit library; this program is 64-bit; "
                            "install the i386 package";
                        return "The reader library " + (dir / "maker" / "libsdtapi.so").string() +
                               reason + "\nThe photo decoder " +
                               (dir / "maker" / "libDLL_File.so").string() + reason;
                    }},
        ProblemCase{"folder_other_users_may_write",
                    [](const testsupport::TempDir& dir) {
                        std::filesystem::create_directories(dir / "maker");
                        std::filesystem::copy_file(kStandins / "plain" / "libsdtapi.so",
                                                   dir / "maker" / "libsdtapi.so");
                        std::filesystem::permissions(dir / "maker", std::filesystem::perms::all);
                        std::filesystem::create_directories(dir / "ours");
                        std::filesystem::copy_file(kOurs / "libDLL_File.so",
                                                   dir / "ours" / "libDLL_File.so");
                        const std::string folder = (dir / "maker").string();
                        return "The reader library " + folder +
                               "/libsdtapi.so is not used: " + folder +
                               " could have been put there by another user: other users may write "
                               "to it (mode 0777). Let only root (or you) own and write it: sudo "
                               "chown root: and sudo chmod go-w";
                    }},
        // Every folder on the way counts, from the root down: here the
        // folder holding the maker's folder.
        ProblemCase{"parent_owned_by_another_account",
                    [](const testsupport::TempDir& dir) {
                        const auto file = putStandin(dir, "maker");
                        handToNobody(dir.path());
                        return refusedFor(file, dir.path(), "it belongs to user 65534");
                    }},
        ProblemCase{"parent_others_may_write",
                    [](const testsupport::TempDir& dir) {
                        const auto file = putStandin(dir, "maker");
                        setMode(dir.path(), 0775);
                        return refusedFor(file, dir.path(),
                                          "other users may write to it (mode 0775)");
                    }},
        // Others cannot rename what they do not own in a sticky folder, but
        // may put new names there: no safe place either.
        ProblemCase{"sticky_parent",
                    [](const testsupport::TempDir& dir) {
                        const auto file = putStandin(dir, "maker");
                        setMode(dir.path(), 01777);
                        return refusedFor(file, dir.path(),
                                          "other users may write to it (mode 1777)");
                    }},
        ProblemCase{"symbolic_link_on_the_way",
                    [](const testsupport::TempDir& dir) {
                        putStandin(dir, "real/maker");
                        std::filesystem::create_directory_symlink(dir / "real", dir / "link");
                        return linkRefusedFor(dir / "link" / "maker" / "libsdtapi.so",
                                              dir / "link");
                    },
                    "link/maker"},
        ProblemCase{"library_is_a_symbolic_link",
                    [](const testsupport::TempDir& dir) {
                        const auto real = putStandin(dir, "real");
                        std::filesystem::create_directories(dir / "maker");
                        std::filesystem::create_symlink(real, dir / "maker" / "libsdtapi.so");
                        return linkRefusedFor(dir / "maker" / "libsdtapi.so",
                                              dir / "maker" / "libsdtapi.so");
                    }},
        ProblemCase{"found_nowhere",
                    [](const testsupport::TempDir& dir) {
                        const std::string where = " is neither in " + (dir / "maker").string() +
                                                  " nor in " + (dir / "ours").string();
                        return "The reader library libsdtapi.so" + where +
                               "\nThe photo decoder libDLL_File.so" + where;
                    }}),
    [](const auto& info) { return std::string(info.param.what); });

// A refused file is named as the maker's with why it is not used, in the
// words of the read's message (idcard-read --version, the service's status).
TEST(LoadLibraries, refusedFileIsToldWithTheReason) {
    const testsupport::TempDir dir(kTrustedTemp);
    const auto file = putStandin(dir, "maker");
    setMode(dir / "maker", 0777);
    const auto loaded = reader::loadLibraries(folders(dir / "maker", dir / "ours"));
    const std::string expected =
        refusedFor(file, dir / "maker", "other users may write to it (mode 0777)");
    EXPECT_EQ(loaded.functions.problem, expected);
    EXPECT_EQ(loaded.reader.file, file);
    EXPECT_FALSE(loaded.reader.ours);
    const std::string reason = expected.substr(expected.find(" is not used: "));
    EXPECT_EQ(loaded.reader.refused, reason.substr(std::string(" is not used: ").size()));
    EXPECT_EQ(reader::libraryInUseText(loaded.reader), file.string() + " (the maker's)" + reason);
    EXPECT_EQ(loaded.decoder.refused, "");
}

// Another account that may swap folders on the way keeps swapping its own
// folder (holding another library) with the maker's, which looks right,
// while the library is checked and loaded: what is loaded is never its
// library. Each attempt has files and paths of its own, so that the system
// loader cannot answer from a library it loaded before.
TEST(LoadLibraries, folderSwappedDuringTheLoadNeverGivesTheOtherAccountsLibrary) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as another account";
    const testsupport::TempDir dir(kTrustedTemp);
    std::filesystem::create_directories(dir / "ours");
    std::filesystem::copy_file(kOurs / "libDLL_File.so", dir / "ours" / "libDLL_File.so");
    std::filesystem::create_directories(dir / "home");
    handToNobody(dir / "home");
    constexpr int kAttempts = 200;
    int refused = 0, ours = 0, theirs = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const auto maker = dir / "home" / ("reader-" + std::to_string(attempt));
        const auto other = dir / "home" / ("other-" + std::to_string(attempt));
        std::filesystem::create_directories(maker);
        std::filesystem::create_directories(other);
        // Ours has the fingerprint read, theirs not.
        std::filesystem::copy_file(kStandins / "plain" / "libsdtapi.so", maker / "libsdtapi.so");
        std::filesystem::copy_file(kStandins / "nofingerprint" / "libsdtapi.so",
                                   other / "libsdtapi.so");
        handToNobody(other);
        handToNobody(other / "libsdtapi.so");
        const pid_t swapper = ::fork();
        ASSERT_GE(swapper, 0);
        if (swapper == 0) {
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(100);
            for (;;) ::renameat2(AT_FDCWD, maker.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
        }
        const auto loaded = reader::loadLibraries(folders(maker, dir / "ours"));
        ::kill(swapper, SIGKILL);
        ::waitpid(swapper, nullptr, 0);
        if (loaded.functions.problem.find(" is not used: ") != std::string::npos)
            ++refused;
        else if (loaded.functions.usable() && loaded.functions.readBaseFpMsg)
            ++ours;
        else
            ++theirs;
    }
    EXPECT_EQ(theirs, 0) << "refused " << refused << ", ours " << ours;
    EXPECT_EQ(refused + ours, kAttempts);
}

// The folder a user names must not depend on where the program runs.
TEST(LibraryFolders, takesTheEnvironmentsAbsoluteFolderOnly) {
    const testsupport::ScopedEnv env("IDCARD_READER_LIBDIR", "/opt/maker/lib");
    EXPECT_EQ(reader::libraryFolders().maker, "/opt/maker/lib");
    EXPECT_EQ(reader::libraryFolders().makerProblem, "");
    testsupport::setVariable("IDCARD_READER_LIBDIR", "maker");
    EXPECT_EQ(reader::libraryFolders().makerProblem,
              "the reader library folder \"maker\" (IDCARD_READER_LIBDIR) is not an absolute path");
    testsupport::unsetVariable("IDCARD_READER_LIBDIR");
    EXPECT_EQ(reader::libraryFolders().maker, "/usr/local/lib/idcard-reader/reader");
    EXPECT_EQ(reader::libraryFolders().ours, kOurs);
}

#endif

}  // namespace
