#include "serve/tray/logonstart.h"

namespace serve {

TrayArguments splitTrayArguments(std::span<const std::string_view> arguments) {
    TrayArguments split;
    for (const std::string_view argument : arguments) {
        if (argument == kAtLogonArgument) {
            split.atLogon = true;
        } else if (argument == kAtLogonByPolicyArgument) {
            split.atLogon = true;
            split.byPolicy = true;
        } else {
            split.serviceArguments.push_back(argument);
        }
    }
    return split;
}

bool startGoesOn(const TrayArguments& arguments, base::PolicySwitch autoStartPolicy) {
    if (!arguments.atLogon) return true;
    switch (autoStartPolicy) {
        case base::PolicySwitch::On:
            return arguments.byPolicy;
        case base::PolicySwitch::Off:
            return false;
        case base::PolicySwitch::NotSet:
            break;
    }
    return !arguments.byPolicy;
}

LogonStartEntry logonStartEntry(bool machineValue, bool userValue,
                                base::PolicySwitch autoStartPolicy) {
    if (autoStartPolicy != base::PolicySwitch::NotSet)
        return {u"登录时启动（管理员已用策略设置）", autoStartPolicy == base::PolicySwitch::On,
                false, LogonStartAction::None};
    if (machineValue && userValue)
        return {u"删除本用户重复的登录时启动（管理员已为所有用户设置）(&A)", true, true,
                LogonStartAction::RemoveForThisUser};
    if (machineValue)
        return {u"登录时启动（管理员已为所有用户设置）", true, false, LogonStartAction::None};
    if (userValue) return {u"登录时启动(&A)", true, true, LogonStartAction::RemoveForThisUser};
    return {u"登录时启动(&A)", false, true, LogonStartAction::SetForThisUser};
}

}  // namespace serve
