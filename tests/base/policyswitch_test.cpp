// Machine policies that switch something on or off: what a registry value
// means, what wins over the install property or the user's own setting, and
// how the diagnostics report shows it.
#include "base/policyswitch.h"

#include <gtest/gtest.h>

namespace {

using base::PolicyNumber;
using base::PolicySwitch;
using Kind = PolicyNumber::Kind;

constexpr unsigned long kRegSz = 1, kRegMultiSz = 7, kRegQword = 11, kRegDword = 4;

struct RegistryCase {
    const char* what;
    PolicyNumber raw;
    PolicySwitch value;
    std::string problem;  // empty: none
    std::string reported;
};

const RegistryCase kRegistryCases[] = {
    {"not set", {Kind::NotSet, 0, 0}, PolicySwitch::NotSet, "", ""},
    {"enabled", {Kind::Number, 1, kRegDword}, PolicySwitch::On, "", "1 (on)"},
    {"disabled", {Kind::Number, 0, kRegDword}, PolicySwitch::Off, "", "0 (off)"},
    {"another number",
     {Kind::Number, 2, kRegDword},
     PolicySwitch::NotSet,
     "machine policy AutoStart: REG_DWORD 2, not 1 or 0; ignored",
     "ignored: REG_DWORD 2, not 1 or 0"},
    {"the largest number",
     {Kind::Number, 0xFFFFFFFFu, kRegDword},
     PolicySwitch::NotSet,
     "machine policy AutoStart: REG_DWORD 4294967295, not 1 or 0; ignored",
     "ignored: REG_DWORD 4294967295, not 1 or 0"},
    {"a string \"1\" from a .reg file",
     {Kind::NotNumber, 0, kRegSz},
     PolicySwitch::NotSet,
     "machine policy AutoStart: a REG_SZ value, not a REG_DWORD of 1 or 0; ignored",
     "ignored: a REG_SZ value, not a REG_DWORD of 1 or 0"},
    {"a multi-string",
     {Kind::NotNumber, 0, kRegMultiSz},
     PolicySwitch::NotSet,
     "machine policy AutoStart: a REG_MULTI_SZ value, not a REG_DWORD of 1 or 0; ignored",
     "ignored: a REG_MULTI_SZ value, not a REG_DWORD of 1 or 0"},
    {"a QWORD 1",
     {Kind::NotNumber, 0, kRegQword},
     PolicySwitch::NotSet,
     "machine policy AutoStart: a REG_QWORD value, not a REG_DWORD of 1 or 0; ignored",
     "ignored: a REG_QWORD value, not a REG_DWORD of 1 or 0"},
};

TEST(PolicySwitch, aDwordOfOneOrZeroSwitchesAnythingElseIsAProblemAndIgnored) {
    for (const RegistryCase& c : kRegistryCases) {
        SCOPED_TRACE(c.what);
        const base::ReadPolicySwitch read = base::policySwitch("AutoStart", c.raw);
        EXPECT_EQ(read.value, c.value);
        EXPECT_EQ(read.problem, c.problem);
        EXPECT_EQ(base::policySwitchText(c.raw), c.reported);
    }
}

// The policy (unset, on, off, malformed) against the install property or
// the user's own setting (on, off): the policy wins when it is usable.
TEST(PolicySwitch, aUsablePolicyBeatsThePropertyAndTheUsersSetting) {
    for (const RegistryCase& c : kRegistryCases) {
        for (const bool otherwise : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << ", property or setting " << otherwise);
            const bool expected = c.value == PolicySwitch::On    ? true
                                  : c.value == PolicySwitch::Off ? false
                                                                 : otherwise;
            EXPECT_EQ(base::switchedOn(base::policySwitch("AutoStart", c.raw).value, otherwise),
                      expected);
        }
    }
    // Spelled out, so that the table above cannot agree with a wrong rule.
    EXPECT_TRUE(base::switchedOn(PolicySwitch::On, false));
    EXPECT_FALSE(base::switchedOn(PolicySwitch::Off, true));
    EXPECT_TRUE(base::switchedOn(PolicySwitch::NotSet, true));
    EXPECT_FALSE(base::switchedOn(PolicySwitch::NotSet, false));
}

TEST(PolicySwitch, theProblemNamesThePolicy) {
    EXPECT_EQ(base::policySwitch("BrowserAccess", {Kind::Number, 7, kRegDword}).problem,
              "machine policy BrowserAccess: REG_DWORD 7, not 1 or 0; ignored");
}

}  // namespace
