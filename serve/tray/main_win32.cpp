// idcard-serve-tray: the local service without a console, in the
// notification area, one copy per user session; the same options as
// idcard-serve, and kAtLogonArgument or kAtLogonByPolicyArgument
// (logonstart.h) from the Run values, which the machine policy AutoStart
// overrules when set: a start at logon it does not want ends silently. Its
// log goes to a file under the user's local application data. What the
// console program prints (the address, or why it cannot start) goes to
// standard output or error when the program was given them (a script's
// pipe or file), else into a message box; started at logon, nothing is
// shown but the log and a notification, a port in use is tried again
// until it is free, and another copy in the session ends it silently. It
// answers only processes of its own session (callersession.h). Exit
// status: 0 stopped (or another copy runs), 1 cannot start, 64 bad options.
#include <winsock2.h>

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/arguments.h"
#include "base/dllsearch.h"
#include "base/pathtext.h"
#include "base/ports.h"
#include "base/widetext_win32.h"
#include "serve/access/callersession.h"
#include "serve/program/config.h"
#include "serve/program/options.h"
#include "serve/program/runningservice.h"
#include "serve/runtime/log.h"
#include "serve/runtime/logfile.h"
#include "serve/tray/logonstart.h"
#include "serve/tray/logonstart_win32.h"
#include "serve/tray/logplace_win32.h"
#include "serve/tray/singlecopy_win32.h"
#include "serve/tray/traytext.h"
#include "serve/tray/traywindow_win32.h"

namespace {

constexpr int kIconResource = 1;
// Started at logon: how often a port in use is tried again, and how long
// the icon stays to show why the service cannot start.
constexpr UINT kPortRetryMs = 5000;
constexpr UINT kProblemShownMs = 15000;

// The standard handle `which` when the program was given one.
HANDLE givenHandle(DWORD which) {
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
    return GetFileType(handle) == FILE_TYPE_UNKNOWN ? nullptr : handle;
}

void writeUtf8(HANDLE handle, const std::string& text) {
    DWORD written = 0;
    WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// `text` (UTF-8, ending in a line feed) to the given handle `which`, or
// `boxText` in a message box when there is none.
void tell(DWORD which, const std::string& text, const std::wstring& boxText, UINT boxIcon) {
    if (HANDLE handle = givenHandle(which)) {
        writeUtf8(handle, text);
        return;
    }
    MessageBoxW(nullptr, boxText.c_str(), base::wideFromUtf16(serve::trayTitle()).c_str(),
                MB_OK | boxIcon | MB_SETFOREGROUND);
}

// The length of the program's name at the start of `commandLine`, with its
// quotes and the spaces after it: what is left are the arguments.
std::size_t programNameLength(const wchar_t* commandLine) {
    std::size_t at = 0;
    if (commandLine[0] == L'"') {
        for (at = 1; commandLine[at] != L'\0' && commandLine[at] != L'"'; ++at) {
        }
        if (commandLine[at] == L'"') ++at;
    } else {
        while (commandLine[at] != L'\0' && commandLine[at] != L' ' && commandLine[at] != L'\t')
            ++at;
    }
    while (commandLine[at] == L' ' || commandLine[at] == L'\t') ++at;
    return at;
}

// The folder of the settings file in use, else of the first place one is looked for.
std::filesystem::path settingsFolder(const serve::StartReport& report) {
    if (report.configFile) return base::pathFromUtf8(*report.configFile).parent_path();
    const auto candidates = serve::configFileCandidates();
    return candidates.empty() ? std::filesystem::path() : candidates.front().parent_path();
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    base::excludeWorkingDirectoryFromDllSearch();
    const std::vector<std::string> utf8Arguments = base::utf8Arguments(__argc, __argv);
    const std::vector<std::string_view> allArguments(utf8Arguments.begin(), utf8Arguments.end());
    const serve::TrayArguments split = serve::splitTrayArguments(allArguments);
    const bool atLogon = split.atLogon;
    // The log file is opened at its first line only.
    const std::filesystem::path logFile = serve::serviceLogFile();
    serve::RotatingLogFile file(logFile);
    serve::LogWriter log([&file](const serve::LogRecord& record) { file.write(record); });

    const serve::ParsedServeOptions parsed = serve::parseServeOptions(split.serviceArguments);
    const std::string usage = serve::serveUsageText();
    if (!parsed.error.empty()) {
        const std::string text = "idcard-serve-tray: " + parsed.error + "\n\n" + usage;
        if (atLogon) {
            serve::writeLog("cannot start: " + parsed.error);
            return 64;
        }
        // The error may quote an argument in any script.
        tell(STD_ERROR_HANDLE, text, base::wideFromUtf8(text), MB_ICONERROR);
        return 64;
    }
    if (parsed.options.help) {
        tell(STD_OUTPUT_HANDLE, usage, base::wideFromUtf8(usage), MB_ICONINFORMATION);
        return 0;
    }
    if (parsed.options.browserPolicy) {
        const std::string text = "idcard-serve-tray: --browser-policy is idcard-serve.exe's\n";
        tell(STD_ERROR_HANDLE, text, base::wideFromUtf8(text), MB_ICONERROR);
        return 64;
    }

    const base::ReadPolicySwitch autoStart = serve::autoStartPolicy();
    if (!serve::startGoesOn(split, autoStart.value)) {
        if (autoStart.value == base::PolicySwitch::Off)
            serve::writeLog("not started at logon: the machine policy AutoStart is 0");
        return 0;
    }

    serve::SessionCopy copy;
    if (!copy.first()) {
        // At logon: the copy already running (the machine's Run value and
        // this user's both start one) is all there is to it.
        if (atLogon) return 0;
        const int port = serve::runningCopyPort(5000);
        const std::string address =
            port != 0 ? "http://127.0.0.1:" + std::to_string(port) + "/" : std::string("?");
        tell(STD_OUTPUT_HANDLE, address + "\n",
             base::wideFromUtf16(serve::alreadyRunningText(address)), MB_ICONINFORMATION);
        return 0;
    }

    serve::TrayWindow tray(instance, kIconResource, logFile);
    if (!tray.made()) {
        const std::string error =
            "cannot make its window (system error " + std::to_string(GetLastError()) + ")";
        serve::writeLog("cannot start: " + error);
        if (!atLogon)
            tell(STD_ERROR_HANDLE, "idcard-serve-tray: " + error + "\n",
                 base::wideFromUtf16(serve::cannotStartText(error, base::utf8FromPath(logFile))),
                 MB_ICONERROR);
        return 1;
    }

    const serve::CallerCheck callerCheck = serve::sameSessionCallers();
    // The Application event log, beside the log file.
    const serve::events::MachineLog machineLog = serve::events::machineLog();
    serve::StartReport report;
    std::unique_ptr<serve::RunningService> running;
    const auto start = [&] {
        report = {};
        running = serve::RunningService::start(
            parsed.options, report,
            [&tray](const serve::ReaderState& state) { tray.setReaderState(state); }, callerCheck,
            machineLog);
        return running != nullptr;
    };
    if (!start() && atLogon && report.portInUse) {
        // Another session's copy (or another program) has the port: wait
        // for it quietly, as long as this session lasts.
        serve::writeLog("waiting: " + report.error + "; trying again every " +
                        std::to_string(kPortRetryMs / 1000) + " s");
        tray.showWithoutService(
            base::wideFromUtf16(serve::waitingForPortTooltip(parsed.options.listenPort)));
        tray.notify(base::wideFromUtf16(serve::portInUseAtLogonText(parsed.options.listenPort)),
                    NIIF_INFO);
        if (!tray.waitFor([&] { return start() || !report.portInUse; }, kPortRetryMs)) {
            serve::writeLog("stopped");
            return 0;
        }
    }
    for (const std::string& problem : report.settingsProblems)
        if (machineLog.tell(serve::events::settingsProblemEvent(problem))) serve::writeLog(problem);
    for (const std::string& problem : report.policyProblems)
        if (machineLog.tell(serve::events::settingsProblemEvent(problem))) serve::writeLog(problem);
    for (const std::string& warning : report.warnings) serve::writeLog(warning);
    if (!report.libraryProblem.empty()) {
        bool writeLine = false;
        for (const serve::events::ServiceEvent& event :
             serve::events::libraryUnusableEvents(report.libraryProblem, report.libraryFiles))
            writeLine = machineLog.tell(event) || writeLine;
        if (writeLine) serve::writeLog(report.libraryProblem);
    }
    if (!running) {
        if (!report.settingsFailed ||
            machineLog.tell(serve::events::settingsProblemEvent(report.error)))
            serve::writeLog("cannot start: " + report.error);
        const std::u16string text =
            serve::cannotStartText(report.error, base::utf8FromPath(logFile));
        if (!atLogon) {
            tell(STD_ERROR_HANDLE, "idcard-serve-tray: " + report.error + "\n",
                 base::wideFromUtf16(text), MB_ICONERROR);
            return 1;
        }
        // No box at logon: the icon tells it for a while.
        tray.showWithoutService(base::wideFromUtf16(serve::trayTitle()));
        tray.notify(base::wideFromUtf16(text), NIIF_ERROR);
        tray.waitFor([] { return true; }, kProblemShownMs);
        return 1;
    }
    if (machineLog.tell(serve::startedEvent(report, *running))) serve::writeLog(report.summary);
    serve::writeLog("listening on " + running->address());
    if (callerCheck)
        serve::writeLog("answering the programs of session " + std::to_string(callerCheck.own) +
                        " only" + (atLogon ? " (started at logon)" : ""));
    if (HANDLE output = givenHandle(STD_OUTPUT_HANDLE))
        writeUtf8(output, running->address() + "\n");

    // Started again with the same options after Windows Installer's Restart
    // Manager closed it to replace its files; not after a crash or a hang.
    RegisterApplicationRestart(GetCommandLineW() + programNameLength(GetCommandLineW()),
                               RESTART_NO_CRASH | RESTART_NO_HANG | RESTART_NO_REBOOT);
    std::thread serving([&running] { running->run(); });
    tray.show(*running, base::portName(parsed.options.readerPort), settingsFolder(report));
    if (!report.libraryProblem.empty())
        tray.notify(base::wideFromUtf16(serve::libraryProblemText(report.libraryProblem)),
                    NIIF_ERROR);
    else if (!report.settingsProblems.empty() || !report.warnings.empty())
        tray.notify(base::wideFromUtf16(serve::startWarningsText(report.settingsProblems.size() +
                                                                 report.warnings.size())),
                    NIIF_WARNING);
    running->checkReader();
    const int status = tray.run();
    running->stop();
    serving.join();
    if (machineLog.tell(serve::events::stoppedEvent("stopped"))) serve::writeLog("stopped");
    return status;
}
