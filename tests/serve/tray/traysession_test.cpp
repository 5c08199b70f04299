// The service in Windows' notification area with more than one user: the
// argument that marks a start at logon, the menu's start-at-logon entry for
// the machine's and the user's Run values, and the session states that
// pause the card events.
#include <gtest/gtest.h>

#include "serve/tray/logonstart.h"
#include "serve/tray/sessionactivity.h"

namespace {

using serve::LogonStartAction;
using Change = serve::SessionActivity::Change;
using Event = serve::SessionEvent;

TEST(TrayArguments, theLogonMarkIsTakenOutAndTheRestKeptInOrder) {
    const struct {
        std::vector<std::string_view> arguments;
        bool atLogon;
        std::vector<std::string_view> rest;
    } cases[] = {
        {{}, false, {}},
        {{"--at-logon"}, true, {}},
        {{"--at-logon", "--listen", "0"}, true, {"--listen", "0"}},
        {{"--port", "COM3", "--at-logon", "--baud", "9600"},
         true,
         {"--port", "COM3", "--baud", "9600"}},
        {{"--at-logon", "--at-logon"}, true, {}},
        // Only the exact word: anything else is the service's to refuse.
        {{"--at-logon=1", "--AT-LOGON"}, false, {"--at-logon=1", "--AT-LOGON"}},
    };
    for (const auto& c : cases) {
        const serve::TrayArguments split = serve::splitTrayArguments(c.arguments);
        EXPECT_EQ(split.atLogon, c.atLogon);
        EXPECT_EQ(split.serviceArguments, c.rest);
    }
}

TEST(LogonStartEntry, aUsersValueDuplicatingTheMachinesCanBeRemoved) {
    const struct {
        bool machine, user;
        bool checked, enabled;
        LogonStartAction action;
        std::u16string_view text;
    } cases[] = {
        {false, false, false, true, LogonStartAction::SetForThisUser, u"登录时启动(&A)"},
        {false, true, true, true, LogonStartAction::RemoveForThisUser, u"登录时启动(&A)"},
        {true, false, true, false, LogonStartAction::None, u"登录时启动（管理员已为所有用户设置）"},
        {true, true, true, true, LogonStartAction::RemoveForThisUser,
         u"删除本用户重复的登录时启动（管理员已为所有用户设置）(&A)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "machine " << c.machine << ", user " << c.user);
        const serve::LogonStartEntry entry = serve::logonStartEntry(c.machine, c.user);
        EXPECT_EQ(entry.checked, c.checked);
        EXPECT_EQ(entry.enabled, c.enabled);
        EXPECT_EQ(entry.action, c.action);
        EXPECT_EQ(entry.text, c.text);
    }
}

// The machine policy AutoStart as the registry holds it (unset, 1, 0, or
// malformed: a REG_SZ "1" and a REG_DWORD 2, both ignored) against each
// start: by hand, by the install property's or the user's Run value
// (--at-logon), and by the installer's Run value for the policy.
TEST(LogonStartPolicy, aUsablePolicyDecidesEveryStartAtLogonAndOnlyOneStarts) {
    using Kind = base::PolicyNumber::Kind;
    const struct {
        const char* policy;
        base::PolicyNumber raw;
        bool byHand, byRunValue, byPolicyValue;
    } cases[] = {
        {"unset", {Kind::NotSet, 0, 0}, true, true, false},
        {"1", {Kind::Number, 1, 4}, true, false, true},
        {"0", {Kind::Number, 0, 4}, true, false, false},
        {"REG_SZ", {Kind::NotNumber, 0, 1}, true, true, false},
        {"REG_DWORD 2", {Kind::Number, 2, 4}, true, true, false},
    };
    const std::vector<std::string_view> byHand{"--listen", "0"};
    const std::vector<std::string_view> byRunValue{"--at-logon"};
    const std::vector<std::string_view> byPolicyValue{"--at-logon-by-policy", "--listen", "0"};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "policy " << c.policy);
        const base::PolicySwitch policy = base::policySwitch("AutoStart", c.raw).value;
        EXPECT_EQ(serve::startGoesOn(serve::splitTrayArguments(byHand), policy), c.byHand);
        EXPECT_EQ(serve::startGoesOn(serve::splitTrayArguments(byRunValue), policy), c.byRunValue);
        EXPECT_EQ(serve::startGoesOn(serve::splitTrayArguments(byPolicyValue), policy),
                  c.byPolicyValue);
    }
    const serve::TrayArguments split = serve::splitTrayArguments(byPolicyValue);
    EXPECT_TRUE(split.atLogon);
    EXPECT_TRUE(split.byPolicy);
    EXPECT_EQ(split.serviceArguments, (std::vector<std::string_view>{"--listen", "0"}));
    EXPECT_FALSE(serve::splitTrayArguments(byRunValue).byPolicy);
}

// With the policy set, the entry is greyed and tells the policy's choice,
// whatever the Run values are; the user can change nothing.
TEST(LogonStartEntry, thePolicyGreysTheEntryWithItsChoice) {
    for (const bool machine : {false, true}) {
        for (const bool user : {false, true}) {
            for (const auto policy : {base::PolicySwitch::On, base::PolicySwitch::Off}) {
                SCOPED_TRACE(testing::Message()
                             << "machine " << machine << ", user " << user << ", policy on "
                             << (policy == base::PolicySwitch::On));
                const serve::LogonStartEntry entry = serve::logonStartEntry(machine, user, policy);
                EXPECT_EQ(entry.checked, policy == base::PolicySwitch::On);
                EXPECT_FALSE(entry.enabled);
                EXPECT_EQ(entry.action, LogonStartAction::None);
                EXPECT_EQ(entry.text, u"登录时启动（管理员已用策略设置）");
            }
        }
    }
}

unsigned code(Event event) {
    return static_cast<unsigned>(event);
}

// Sequences of notifications as Windows sends them, and the change each makes.
TEST(SessionActivity, pausedWhileLockedOrDisconnectedResumedWhenNeither) {
    const struct {
        const char* what;
        std::vector<std::pair<Event, Change>> steps;
    } cases[] = {
        {"lock and unlock", {{Event::Lock, Change::Pause}, {Event::Unlock, Change::Resume}}},
        {"fast user switching away and back",
         {{Event::Lock, Change::Pause},
          {Event::ConsoleDisconnect, Change::None},
          {Event::ConsoleConnect, Change::None},
          {Event::Unlock, Change::Resume}}},
        {"a remote client gone, the session left unlocked, then back",
         {{Event::RemoteDisconnect, Change::Pause}, {Event::RemoteConnect, Change::Resume}}},
        {"reconnected to a locked session: still paused until unlocked",
         {{Event::RemoteDisconnect, Change::Pause},
          {Event::Lock, Change::None},
          {Event::RemoteConnect, Change::None},
          {Event::Unlock, Change::Resume}}},
        {"from a remote client to the console",
         {{Event::RemoteDisconnect, Change::Pause}, {Event::ConsoleConnect, Change::Resume}}},
        {"repeated notices change nothing more",
         {{Event::Lock, Change::Pause},
          {Event::Lock, Change::None},
          {Event::Unlock, Change::Resume},
          {Event::Unlock, Change::None}}},
        {"logon and logoff are not pauses",
         {{Event::Logon, Change::None}, {Event::Logoff, Change::None}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        serve::SessionActivity activity;
        EXPECT_TRUE(activity.active());
        for (const auto& [event, change] : c.steps) EXPECT_EQ(activity.update(code(event)), change);
        EXPECT_TRUE(activity.active());
    }
    serve::SessionActivity activity;
    EXPECT_EQ(activity.update(0x9), Change::None);  // a code of a later Windows
    EXPECT_EQ(activity.update(0), Change::None);
    EXPECT_TRUE(activity.active());
}

TEST(SessionActivity, logLines) {
    EXPECT_EQ(serve::sessionEventLogText(code(Event::Lock), Change::Pause),
              "session locked: card events paused");
    EXPECT_EQ(serve::sessionEventLogText(code(Event::Unlock), Change::None), "session unlocked");
    EXPECT_EQ(serve::sessionEventLogText(code(Event::RemoteConnect), Change::Resume),
              "session connected from a remote client: card events resumed");
    EXPECT_EQ(serve::sessionEventLogText(code(Event::Logon), Change::None), std::nullopt);
}

}  // namespace
