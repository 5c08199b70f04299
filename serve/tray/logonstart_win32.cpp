#include "serve/tray/logonstart_win32.h"

#include "base/machinepolicy_win32.h"
#include "serve/tray/logonstart.h"

namespace serve {
namespace {

// The Run key of `root`, opened for `access`; nullptr when it cannot be.
HKEY openRunKey(HKEY root, REGSAM access) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, kRunKey, 0, access, &key) != ERROR_SUCCESS) return nullptr;
    return key;
}

bool hasRunValue(HKEY root) {
    HKEY key = openRunKey(root, KEY_QUERY_VALUE);
    if (key == nullptr) return false;
    const bool found =
        RegQueryValueExW(key, kRunValueName, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return found;
}

}  // namespace

LogonStartValues logonStartValues() {
    return {hasRunValue(HKEY_LOCAL_MACHINE), hasRunValue(HKEY_CURRENT_USER)};
}

base::ReadPolicySwitch autoStartPolicy() {
    return base::policySwitch("AutoStart", base::machinePolicyNumber(L"AutoStart"));
}

LSTATUS setLogonStartForThisUser(bool on, const std::wstring& program) {
    if (!on) {
        HKEY key = openRunKey(HKEY_CURRENT_USER, KEY_SET_VALUE);
        if (key == nullptr) return ERROR_SUCCESS;  // no key, no value
        LSTATUS status = RegDeleteValueW(key, kRunValueName);
        RegCloseKey(key);
        return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
    }
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE,
                                     nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return status;
    const std::wstring quoted =
        L"\"" + program + L"\" " + std::wstring(kAtLogonArgument.begin(), kAtLogonArgument.end());
    status =
        RegSetValueExW(key, kRunValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(quoted.c_str()),
                       static_cast<DWORD>((quoted.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return status;
}

}  // namespace serve
