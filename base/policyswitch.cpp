#include "base/policyswitch.h"

namespace base {
namespace {

// The registry's names for the types a policy value may have by mistake.
std::string typeName(unsigned long type) {
    switch (type) {
        case 1:
            return "REG_SZ";
        case 2:
            return "REG_EXPAND_SZ";
        case 3:
            return "REG_BINARY";
        case 7:
            return "REG_MULTI_SZ";
        case 11:
            return "REG_QWORD";
        default:
            return "registry type " + std::to_string(type);
    }
}

// Why `raw`, which is set, is not a switch; empty when it is one.
std::string notASwitch(const PolicyNumber& raw) {
    if (raw.kind == PolicyNumber::Kind::NotNumber)
        return "a " + typeName(raw.type) + " value, not a REG_DWORD of 1 or 0";
    if (raw.number > 1) return "REG_DWORD " + std::to_string(raw.number) + ", not 1 or 0";
    return {};
}

}  // namespace

ReadPolicySwitch policySwitch(std::string_view name, const PolicyNumber& raw) {
    if (raw.kind == PolicyNumber::Kind::NotSet) return {};
    if (std::string why = notASwitch(raw); !why.empty())
        return {PolicySwitch::NotSet,
                "machine policy " + std::string(name) + ": " + why + "; ignored"};
    return {raw.number == 1 ? PolicySwitch::On : PolicySwitch::Off, {}};
}

bool switchedOn(PolicySwitch policy, bool otherwise) {
    if (policy == PolicySwitch::On) return true;
    if (policy == PolicySwitch::Off) return false;
    return otherwise;
}

std::string policySwitchText(const PolicyNumber& raw) {
    if (raw.kind == PolicyNumber::Kind::NotSet) return {};
    if (std::string why = notASwitch(raw); !why.empty()) return "ignored: " + why;
    return raw.number == 1 ? "1 (on)" : "0 (off)";
}

}  // namespace base
