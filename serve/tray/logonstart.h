// The start at logon of the service in the notification area, as plain
// C++ (checked on every system): the argument that marks a start at logon,
// the arguments split from the service's, and what the menu offers for the
// two Run values (the machine's, set by the installer, and this user's).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/policyswitch.h"

namespace serve {

// Given by the Run values: the program was started by Windows at a user's
// logon, with nobody watching. It shows no message box (only its log and
// a notification), waits quietly for a port in use to become free, and
// ends silently when a copy runs in the session already.
inline constexpr std::string_view kAtLogonArgument = "--at-logon";
// Given by the machine's Run value "idcard-serve-policy", which the
// installer always sets: a start at logon that goes on only while the
// machine policy AutoStart is 1.
inline constexpr std::string_view kAtLogonByPolicyArgument = "--at-logon-by-policy";

struct TrayArguments {
    bool atLogon = false;                            // either argument
    bool byPolicy = false;                           // kAtLogonByPolicyArgument
    std::vector<std::string_view> serviceArguments;  // the rest, in order
};

// Takes kAtLogonArgument and kAtLogonByPolicyArgument (anywhere, any number
// of times) out of `arguments`.
TrayArguments splitTrayArguments(std::span<const std::string_view> arguments);

// Whether a start with `arguments` goes on, given the machine policy
// AutoStart: a start by hand always does; at logon, the policy when set
// (1: the start by policy only, so that one copy starts; 0: none), else
// the install property's and the user's Run values (never the start by
// policy).
bool startGoesOn(const TrayArguments& arguments, base::PolicySwitch autoStartPolicy);

// What the menu's start-at-logon entry does.
enum class LogonStartAction {
    None,               // greyed: the machine's value or policy decides, this user has none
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
// this user's (`userValue`), and the machine policy AutoStart, which beats
// both when set (the entry is then greyed, checked when the policy is 1).
LogonStartEntry logonStartEntry(bool machineValue, bool userValue,
                                base::PolicySwitch autoStartPolicy = base::PolicySwitch::NotSet);

}  // namespace serve
