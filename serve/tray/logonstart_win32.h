// Starting the service when a user logs on to Windows: the value
// "idcard-serve" of the Run key, for this user (HKCU, set from the
// notification area's menu) or for every user (HKLM, set by the installer's
// AUTOSTART=1). Either names the program in quotes followed by
// kAtLogonArgument (logonstart.h). The installer also sets the machine's
// value "idcard-serve-policy", with kAtLogonByPolicyArgument, for the
// machine policy AutoStart, which beats the other two when set.
#pragma once

#include <windows.h>

#include <string>

#include "base/policyswitch.h"

namespace serve {

inline constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kRunValueName[] = L"idcard-serve";

// Which of the two values are there now.
struct LogonStartValues {
    bool machine = false;  // HKLM: every user
    bool user = false;     // HKCU: this user
};

LogonStartValues logonStartValues();

// The machine policy AutoStart (REG_DWORD 1 or 0), with the problem of a
// value that is neither (then ignored).
base::ReadPolicySwitch autoStartPolicy();

// Sets this user's value to `program` in quotes and the argument, or
// removes it. Returns ERROR_SUCCESS or the system's error; removing a value
// that is not there succeeds.
LSTATUS setLogonStartForThisUser(bool on, const std::wstring& program);

}  // namespace serve
