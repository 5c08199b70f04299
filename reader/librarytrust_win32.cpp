#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <vector>

#include "base/pathtext.h"
#include "base/widetext_win32.h"
#include "reader/librarytrust.h"

namespace reader {
namespace {

// Rights that let their holder put another file in place of the library:
// write to it (or add files to the folder), delete or rename it, change its
// rights or its owner.
constexpr DWORD kChangingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE |
                                  WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

struct LocalFreeDeleter {
    void operator()(void* memory) const { LocalFree(memory); }
};

std::vector<BYTE> wellKnownSid(WELL_KNOWN_SID_TYPE type) {
    std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
    DWORD size = static_cast<DWORD>(sid.size());
    if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
    sid.resize(size);
    return sid;
}

std::vector<BYTE> sidFromText(const wchar_t* text) {
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(text, &sid)) return {};
    const std::unique_ptr<void, LocalFreeDeleter> owned(sid);
    const auto* bytes = static_cast<const BYTE*>(sid);
    return {bytes, bytes + GetLengthSid(sid)};
}

std::vector<BYTE> currentUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    std::vector<BYTE> sid;
    if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
        const auto* bytes = static_cast<const BYTE*>(user);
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
        for (const auto& trusted : m_sids)
            if (!trusted.empty() && EqualSid(const_cast<BYTE*>(trusted.data()), sid)) return true;
        return false;
    }

private:
    std::vector<std::vector<BYTE>> m_sids;
};

std::string accountName(PSID sid) {
    wchar_t name[256], domain[256];
    DWORD nameSize = 256, domainSize = 256;
    SID_NAME_USE use;
    if (LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use))
        return base::utf8FromWide(domainSize > 0 ? std::wstring(domain) + L"\\" + name : name);
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return "an unknown account";
    const std::unique_ptr<void, LocalFreeDeleter> owned(text);
    return base::utf8FromWide(text);
}

std::string changeableBy(PSID owner, PACL dacl, const TrustedAccounts& trusted) {
    if (owner && !trusted.contains(owner)) return "it belongs to " + accountName(owner);
    if (!dacl) return "it has no access list: everyone may change it";
    const std::vector<BYTE> creatorOwner = wellKnownSid(WinCreatorOwnerSid);
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) continue;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if ((allowed->Mask & kChangingRights) == 0 || trusted.contains(sid)) continue;
        if (!creatorOwner.empty() && EqualSid(const_cast<BYTE*>(creatorOwner.data()), sid))
            continue;  // stands for the owner, checked above
        return accountName(sid) + " may change it";
    }
    return {};
}

// Who other than the trusted accounts may change `path`; empty when nobody.
std::string changeableBy(const std::filesystem::path& path, const TrustedAccounts& trusted) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return "its rights cannot be read";
    const std::unique_ptr<void, LocalFreeDeleter> owned(descriptor);
    return changeableBy(owner, dacl, trusted);
}

}  // namespace

std::string whoElseMayChange(void* owner, void* dacl) {
    return changeableBy(static_cast<PSID>(owner), static_cast<PACL>(dacl), TrustedAccounts());
}

std::string untrustedLibraryReason(const std::filesystem::path& file) {
    const TrustedAccounts trusted;
    for (const auto& path : {file.parent_path(), file}) {
        const std::string reason = changeableBy(path, trusted);
        if (!reason.empty()) {
            const std::string folder = base::utf8FromPath(file.parent_path());
            return base::utf8FromPath(path) +
                   " could have been put there by another user: " + reason +
                   ". Let only administrators change the folder, for example: icacls \"" + folder +
                   "\" /inheritance:r /grant:r *S-1-5-32-544:(OI)(CI)F *S-1-5-18:(OI)(CI)F "
                   "*S-1-5-32-545:(OI)(CI)RX";
        }
    }
    return {};
}

}  // namespace reader
