// The start at logon of the service in the notification area, as plain
// C++ (checked on every system): the argument that marks a start at logon,
// the arguments split from the service's, and what the menu offers for the
// two Run values (the machine's, set by the installer, and this user's).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace serve {

// Given by the Run values: the program was started by Windows at a user's
// logon, with nobody watching. It shows no message box (only its log and
// a notification), waits quietly for a port in use to become free, and
// ends silently when a copy runs in the session already.
inline constexpr std::string_view kAtLogonArgument = "--at-logon";

struct TrayArguments {
    bool atLogon = false;
    std::vector<std::string_view> serviceArguments;  // the rest, in order
};

// Takes kAtLogonArgument (anywhere, any number of times) out of `arguments`.
TrayArguments splitTrayArguments(std::span<const std::string_view> arguments);

// What the menu's start-at-logon entry does.
enum class LogonStartAction {
    None,               // greyed: the machine's value starts it, this user has none
    SetForThisUser,     // this user's value is set
    RemoveForThisUser,  // this user's value is removed (alone, or duplicating the machine's)
};

struct LogonStartEntry {
    std::u16string text;
    bool checked = false;  // the service starts at this user's logon
    bool enabled = true;
    LogonStartAction action = LogonStartAction::None;
};

// The entry for the values present now: the machine's (`machineValue`) and
// this user's (`userValue`).
LogonStartEntry logonStartEntry(bool machineValue, bool userValue);

}  // namespace serve
