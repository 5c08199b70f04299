// A machine policy that turns something on or off (AutoStart,
// BrowserAccess): a REG_DWORD value, 1 on and 0 off, as Group Policy's
// enabled and disabled states write it. Plain C++, checked on every system;
// base/machinepolicy_win32.h reads the value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// A policy value as the registry holds it.
struct PolicyNumber {
    enum class Kind {
        NotSet,     // no such value (or no policy key)
        Number,     // a REG_DWORD: `number`
        NotNumber,  // a value of another type: `type` is its registry type
    };
    Kind kind = Kind::NotSet;
    std::uint32_t number = 0;
    unsigned long type = 0;
};

enum class PolicySwitch { NotSet, On, Off };

struct ReadPolicySwitch {
    PolicySwitch value = PolicySwitch::NotSet;
    // "machine policy AutoStart: ..." for a value that is neither 1 nor 0
    // (then `value` is NotSet: the value is ignored); empty otherwise.
    std::string problem;
};

// The switch `name` holds in `raw`.
ReadPolicySwitch policySwitch(std::string_view name, const PolicyNumber& raw);

// What a switch decides: the policy when it is set, else `otherwise` (an
// install property's or the user's own setting).
bool switchedOn(PolicySwitch policy, bool otherwise);

// The value for the diagnostics report: "1 (on)", "0 (off)", or why it is
// ignored; empty when not set.
std::string policySwitchText(const PolicyNumber& raw);

}  // namespace base
