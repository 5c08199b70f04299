// The machine policies an administrator sets for this program (by Group
// Policy, Intune or a .reg file): values of HKLM\SOFTWARE\Policies\idcard-reader,
// read in the registry's 64-bit view, which 32- and 64-bit programs share.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/policyswitch.h"

namespace base {

inline constexpr wchar_t kMachinePolicyKey[] = L"SOFTWARE\\Policies\\idcard-reader";

// The string value `name` (REG_SZ, or REG_EXPAND_SZ with its variables
// expanded); nullopt when it is not set or holds no text.
std::optional<std::wstring> machinePolicyString(const wchar_t* name);

// The strings of the multi-string value `name` (REG_MULTI_SZ), empty ones
// left out; empty when it is not set.
std::vector<std::wstring> machinePolicyStrings(const wchar_t* name);

// The value `name` as a number (REG_DWORD), or that it is not set or of
// another type (policyswitch.h).
PolicyNumber machinePolicyNumber(const wchar_t* name);

}  // namespace base
