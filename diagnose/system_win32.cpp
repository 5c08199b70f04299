#include <windows.h>

#include "base/machinepolicy_win32.h"
#include "base/widetext_win32.h"
#include "diagnose/diagnosticsbuilder.h"

namespace diagnose {
namespace {

std::string architectureName(WORD architecture) {
    switch (architecture) {
        case PROCESSOR_ARCHITECTURE_AMD64:
            return "x64";
        case PROCESSOR_ARCHITECTURE_INTEL:
            return "x86";
        case PROCESSOR_ARCHITECTURE_ARM64:
            return "ARM64";
        default:
            return "architecture " + std::to_string(architecture);
    }
}

}  // namespace

std::string systemDescription() {
    // RtlGetVersion tells the real version, where GetVersionEx would tell
    // the one the program's manifest names.
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    std::string text = "Windows";
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
        const auto rtlGetVersion = reinterpret_cast<RtlGetVersionFunction>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
        if (rtlGetVersion && rtlGetVersion(&version) == 0)
            text += " " + std::to_string(version.dwMajorVersion) + "." +
                    std::to_string(version.dwMinorVersion) + "." +
                    std::to_string(version.dwBuildNumber);
    }
    SYSTEM_INFO system{};
    GetNativeSystemInfo(&system);
    return text + " " + architectureName(system.wProcessorArchitecture);
}

std::vector<ReportLine> machinePolicyValues() {
    std::vector<ReportLine> values;
    for (const wchar_t* name : {L"AllowedOrigins", L"ReaderLibraryFolder"}) {
        std::string joined;
        for (const std::wstring& value : base::machinePolicyStrings(name))
            joined += (joined.empty() ? "" : " ") + base::utf8FromWide(value);
        if (const auto single = base::machinePolicyString(name); joined.empty() && single)
            joined = base::utf8FromWide(*single);
        if (!joined.empty()) values.push_back({base::utf8FromWide(name), joined});
    }
    for (const wchar_t* name : {L"AutoStart", L"BrowserAccess"}) {
        const std::string text = base::policySwitchText(base::machinePolicyNumber(name));
        if (!text.empty()) values.push_back({base::utf8FromWide(name), text});
    }
    return values;
}

}  // namespace diagnose
