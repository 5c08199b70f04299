// Starting the service when a user logs on to Windows: the value
// "idcard-serve" of the Run key, for this user (HKCU, set from the
// notification area's menu) or for every user (HKLM, set by the installer's
// AUTOSTART=1). Either names the program in quotes.
#pragma once

#include <windows.h>

#include <string>

namespace serve {

inline constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kRunValueName[] = L"idcard-serve";

enum class LogonStart {
    Off,
    ThisUser,  // this user's value is set
    AllUsers,  // the machine's value is set (whatever this user's says)
};

LogonStart logonStart();

// Sets this user's value to `program` in quotes, or removes it. Returns
// ERROR_SUCCESS or the system's error; removing a value that is not there
// succeeds.
LSTATUS setLogonStartForThisUser(bool on, const std::wstring& program);

}  // namespace serve
