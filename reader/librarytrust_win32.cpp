/*
 * Checks a library file and each folder above it by owner, access list and reparse attribute, then
 * loads the file while handles to all of them are open. openTrustedLibraryFile walks from the root
 * down to the file; openHeld opens each object and has describe turn its owner and access list
 * into a ChainObject. Once the chain is complete, firstChangeable judges it, and only a chain
 * without a problem reaches openLibraryFile. The handles must outlive that call, since they keep
 * the checked objects in place. whoElseMayChange applies the same description to a single folder.
 */
#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/pathtext.h"
#include "base/systemmessage.h"
#include "base/widetext_win32.h"
#include "reader/librarychain.h"
#include "reader/librarytrust.h"

namespace reader {
namespace {

// describe copies access masks unchanged from Windows into the chain objects, so the constants the
// chain is judged by must have the values Windows gives them. A difference stops the build here
// rather than misjudging a right at run time.
static_assert(accessright::kWriteData == FILE_WRITE_DATA &&
              accessright::kAppendData == FILE_APPEND_DATA &&
              accessright::kDeleteChild == FILE_DELETE_CHILD && accessright::kDelete == DELETE &&
              accessright::kWriteDac == WRITE_DAC && accessright::kWriteOwner == WRITE_OWNER &&
              accessright::kGenericAll == GENERIC_ALL &&
              accessright::kGenericWrite == GENERIC_WRITE);

struct LocalFreeDeleter {
    void operator()(void* memory) const { LocalFree(memory); }
};

std::vector<BYTE> wellKnownSid(WELL_KNOWN_SID_TYPE type) {
    // The buffer starts at the largest size a SID can have and is then cut to the size written. A
    // failure gives an empty vector, which TrustedAccounts skips.
    std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
    DWORD size = static_cast<DWORD>(sid.size());
    if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
    sid.resize(size);
    return sid;
}

std::vector<BYTE> sidFromText(const wchar_t* text) {
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(text, &sid)) return {};
    // The converted SID is allocated by the system and must go back through LocalFree; the bytes
    // are copied out before that happens.
    const std::unique_ptr<void, LocalFreeDeleter> owned(sid);
    const auto* bytes = static_cast<const BYTE*>(sid);
    return {bytes, bytes + GetLengthSid(sid)};
}

std::vector<BYTE> currentUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    // This first call has no buffer and is expected to fail; it only reports the size needed. If
    // size stays 0, the second call is skipped and the result is empty.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    std::vector<BYTE> sid;
    if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
        const auto* bytes = static_cast<const BYTE*>(user);
        // User.Sid points into buffer, which ends with this function, so the SID itself is copied.
        sid.assign(bytes, bytes + GetLengthSid(user));
    }
    CloseHandle(token);
    return sid;
}

// The accounts that may change the library: administrators, the system,
// the installer service, and the user running the program.
class TrustedAccounts {
public:
    TrustedAccounts()
        : m_sids{wellKnownSid(WinBuiltinAdministratorsSid), wellKnownSid(WinLocalSystemSid),
                 sidFromText(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"),
                 currentUserSid()} {}
    bool contains(PSID sid) const {
        // An entry whose lookup failed is empty and must not reach EqualSid. Such a failure only
        // shortens the list: that account is then treated like any other.
        for (const auto& trusted : m_sids)
            if (!trusted.empty() && EqualSid(const_cast<BYTE*>(trusted.data()), sid)) return true;
        return false;
    }

private:
    std::vector<std::vector<BYTE>> m_sids;
};

std::string accountName(PSID sid) {
    wchar_t name[256], domain[256];
    // The sizes go in as capacities and come back as lengths without the terminator. A domain
    // length of 0 therefore means there is no domain, and the name stands without a backslash. An
    // account that cannot be resolved, such as a deleted one, is shown by its SID text.
    DWORD nameSize = 256, domainSize = 256;
    SID_NAME_USE use;
    if (LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use))
        return base::utf8FromWide(domainSize > 0 ? std::wstring(domain) + L"\\" + name : name);
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return "an unknown account";
    const std::unique_ptr<void, LocalFreeDeleter> owned(text);
    return base::utf8FromWide(text);
}

// What `owner` and `dacl` tell of `path` that concerns the other accounts.
ChainObject describe(const std::string& path, PSID owner, PACL dacl,
                     const TrustedAccounts& trusted) {
    ChainObject object;
    object.path = path;
    if (owner && !trusted.contains(owner)) object.untrustedOwner = accountName(owner);
    // A null access list lets everyone do everything, while a list with no entries lets nobody in.
    // The first is marked here; the second passes through the loop and leaves othersAllowed empty.
    object.withoutAccessList = !dacl;
    if (!dacl) return object;
    const std::vector<BYTE> creatorOwner = wellKnownSid(WinCreatorOwnerSid);
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) continue;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        // An inherit-only entry applies to what is created below this folder, not to the folder
        // itself, so it says nothing about who may change this object.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if (trusted.contains(sid)) continue;
        if (!creatorOwner.empty() && EqualSid(const_cast<BYTE*>(creatorOwner.data()), sid))
            continue;  // stands for the owner, described above
        // The mask is kept whole because which rights matter depends on the object's place in the
        // chain; that is judged later, not here.
        object.othersAllowed.push_back({accountName(sid), allowed->Mask});
    }
    return object;
}

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Opens `path` to read its rights, without following a reparse point, and
// lets nobody delete or rename it while the handle is open; a file also
// stays unwritten. Gives its description; `handle` stays empty when it
// cannot be opened or read, `why` then says why.
ChainObject openHeld(const std::filesystem::path& path, bool folder, const TrustedAccounts& trusted,
                     Handle& handle, std::string& why) {
    // Read access (listing a folder counts), for the system to hold its
    // sharing against whoever asks to delete or rename the object.
    const DWORD access = READ_CONTROL | FILE_READ_ATTRIBUTES |
                         (folder ? FILE_LIST_DIRECTORY | FILE_TRAVERSE : GENERIC_READ);
    // Delete sharing, which renaming needs too, is left out for both kinds. Folders still share
    // writing, so other programs can go on working in them; for the file, any open for writing
    // conflicts with this handle.
    const DWORD sharing = FILE_SHARE_READ | (folder ? FILE_SHARE_WRITE : 0);
    // Windows gives a handle to a folder only with backup semantics. The reparse flag opens a link
    // itself instead of its target, so that the attribute read below shows it.
    const DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | (folder ? FILE_FLAG_BACKUP_SEMANTICS : 0);
    const HANDLE opened =
        CreateFileW(path.c_str(), access, sharing, nullptr, OPEN_EXISTING, flags, nullptr);
    ChainObject object;
    // Set before anything can fail, because the caller names the object by this path in its
    // refusal.
    object.path = base::utf8FromPath(path);
    if (opened == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        why = "it cannot be opened (system error " + std::to_string(error) + ": " +
              base::systemMessage(error) + ")";
        return object;
    }
    // Ownership is taken only after the test above: INVALID_HANDLE_VALUE is not null, so a Handle
    // would count it as open and close it.
    Handle held(opened);
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(opened, &information)) {
        why = "its attributes cannot be read";
        return object;
    }
    const bool isFolder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (isFolder != folder) {
        why = folder ? "it is no folder" : "it is a folder";
        return object;
    }
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(opened, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        why = "its rights cannot be read";
        return object;
    }
    // owner and dacl point into this descriptor, so it may be freed only after describe has copied
    // what it needs.
    const std::unique_ptr<void, LocalFreeDeleter> owned(descriptor);
    object = describe(object.path, owner, dacl, trusted);
    object.link = (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // Handed over last, so an empty handle means failure at whichever step. A link is no failure
    // here; it is recorded in the object for firstChangeable.
    handle = std::move(held);
    return object;
}

std::string refusal(const std::string& path, const std::string& reason,
                    const std::filesystem::path& folder) {
    // path names the object that failed, while the command always names the library's own folder.
    // The accounts are given as SIDs because the names of built-in groups vary with the language
    // of Windows.
    return path + " could have been put there by another user: " + reason +
           ". Let only administrators change the folder, for example: icacls \"" +
           base::utf8FromPath(folder) +
           "\" /inheritance:r /grant:r *S-1-5-32-544:(OI)(CI)F *S-1-5-18:(OI)(CI)F "
           "*S-1-5-32-545:(OI)(CI)RX";
}

}  // namespace

std::string whoElseMayChange(void* owner, void* dacl) {
    // The path is empty because only the reason is returned, not the object it concerns.
    return changeableBy(
        describe("", static_cast<PSID>(owner), static_cast<PACL>(dacl), TrustedAccounts()),
        ChainRole::LibraryFolder);
}

TrustedOpening openTrustedLibraryFile(const std::filesystem::path& file) {
    const TrustedAccounts trusted;
    TrustedOpening result;
    // Closes the handles on every return, and so only after openLibraryFile has finished.
    std::vector<Handle> held;
    std::vector<ChainObject> chain;
    std::vector<std::filesystem::path> paths{file.root_path()};
    for (const auto& name : file.parent_path().relative_path())
        paths.push_back(paths.back() / name);
    paths.push_back(file);
    // For C:\a\b.dll the paths are C:\, C:\a and C:\a\b.dll: indexes 0 and 1 are opened as
    // folders, and 2, the last, as the file. Going downwards means each folder is already held
    // when the next is opened.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        Handle handle;
        std::string why;
        chain.push_back(openHeld(paths[i], i + 1 < paths.size(), trusted, handle, why));
        if (!handle) {
            result.refused = refusal(chain.back().path, why, file.parent_path());
            return result;
        }
        held.push_back(std::move(handle));
    }
    if (const auto problem = firstChangeable(chain)) {
        result.refused = refusal(chain[problem->index].path, problem->reason, file.parent_path());
        return result;
    }
    // Loaded by its path while every folder on the way and the file itself
    // are held open: none of them can be renamed, replaced or written.
    result.opened = openLibraryFile(file);
    return result;
}

}  // namespace reader
