#include "diagnose/diagnosticsbuilder.h"

#include <cstring>

#include "abi/portcheck.h"
#include "base/pathtext.h"
#include "base/ports.h"
#include "reader/portproblem.h"
#include "reader/readsteps.h"
#include "reader/settingsproblems.h"

namespace diagnose {
namespace {

constexpr std::size_t kLogLines = 50;

std::string bitness() {
    return std::to_string(sizeof(void*) * 8) + "-bit";
}

ReportLine libraryLine(const std::string& role, const reader::LibraryInUse& inUse) {
    if (inUse.file.empty()) return {role, "none found"};
    std::string value = base::utf8FromPath(inUse.file) + " (" +
                        (inUse.ours ? "ours" : "the maker's") + ", " + bitness() + ")";
    if (!inUse.refused.empty()) value += ", not used: " + inUse.refused;
    return {role, value};
}

ReportSection librariesSection(const reader::LoadedLibraries& libraries) {
    ReportSection section{"libraries", {}};
    section.lines.push_back(libraryLine("reader library", libraries.reader));
    section.lines.push_back(libraryLine("photo decoder", libraries.decoder));
    const std::string& problem = libraries.functions.problem;
    std::size_t start = 0;
    while (start < problem.size()) {
        const std::size_t end = std::min(problem.find('\n', start), problem.size());
        section.lines.push_back({"problem", problem.substr(start, end - start)});
        start = end + 1;
    }
    return section;
}

std::string portState(int port, int cause, int systemError) {
    if (cause == SDTAPI_PORT_OPENS) return std::string(reader::portCauseName(cause));
    return reader::portProblemText({port, cause, systemError});
}

// Every port with a device as our library tells it; a maker's library
// cannot tell.
ReportSection portsSection(const reader::ReaderLibrary& library) {
    ReportSection section{"ports", {}};
    if (!library.portDevice || !library.checkPort) {
        section.lines.push_back({"ports", "the reader library in use cannot list them"});
        return section;
    }
    std::vector<int> ports;
    for (int port = base::kFirstSerialPort; port <= base::kLastSerialPort; ++port)
        ports.push_back(port);
    for (int port = base::kUsbPort; port <= base::kLastUsbPort; ++port) ports.push_back(port);
    for (const int port : ports) {
        char device[4096] = {};
        const int found = library.portDevice(port, device, sizeof device);
        if (found != SDTAPI_DEVICE_DEFAULT && found != SDTAPI_DEVICE_CONFIGURED) continue;
        int systemError = 0;
        const int cause = library.checkPort(port, &systemError);
        if (found == SDTAPI_DEVICE_DEFAULT &&
            (cause == SDTAPI_PORT_ABSENT || cause == SDTAPI_PORT_NO_USB_READER))
            continue;
        section.lines.push_back({base::portName(port),
                                 std::string(device) + ": " + portState(port, cause, systemError)});
    }
    if (library.usbReaders) {
        std::vector<SdtapiUsbReader> readers(16);
        const int count = library.usbReaders(readers.data(), static_cast<int>(readers.size()));
        for (int i = 0; i < count && i < static_cast<int>(readers.size()); ++i) {
            const SdtapiUsbReader& reader = readers[static_cast<std::size_t>(i)];
            char id[16];
            std::snprintf(id, sizeof id, "%04x:%04x", reader.vendorId & 0xFFFF,
                          reader.productId & 0xFFFF);
            section.lines.push_back(
                {"USB reader",
                 std::string(reader.busPath, strnlen(reader.busPath, sizeof reader.busPath)) + " " +
                     id + ": " + portState(base::kUsbPort, reader.cause, reader.systemError)});
        }
        if (count > static_cast<int>(readers.size()))
            section.lines.push_back({"USB readers", std::to_string(count) + " in all"});
    }
    return section;
}

// A card search only: whether the reader answers, never what a card holds.
ReportSection searchSection(const reader::ReaderLibrary& library, const ProgramFacts& facts) {
    ReportSection section{"search", {{"port", base::portName(facts.readerPort)}}};
    if (!library.problem.empty()) {
        section.lines.push_back({"result", "not searched: the libraries cannot be used"});
        return section;
    }
    const reader::CardSearch search = reader::searchCard(library, facts.readerPort, facts.baud);
    if (search.failure) {
        section.lines.push_back(
            {"result", "result " + std::to_string(search.failure->code) + " at " +
                           std::string(reader::readStepName(search.failure->step))});
        if (search.failure->portProblem)
            section.lines.push_back(
                {"port problem", reader::portProblemText(*search.failure->portProblem)});
    } else {
        section.lines.push_back({"result", search.present ? "a card answered" : "no card"});
    }
    return section;
}

}  // namespace

DiagnosticsReport buildDiagnostics(const reader::LoadedLibraries& libraries,
                                   const ProgramFacts& facts) {
    DiagnosticsReport report;
    report.sections.push_back(
        {"program", {{"version", facts.program}, {"system", systemDescription()}}});
    report.sections.push_back(librariesSection(libraries));
    ReportSection settings{"settings", facts.settingsFiles};
    for (const std::string& problem : reader::settingsProblems(libraries.functions))
        settings.lines.push_back({"reader settings problem", problem});
    if (settings.lines.empty()) settings.lines.push_back({"files", "none found"});
    report.sections.push_back(std::move(settings));
    ReportSection policies{"machine policy", machinePolicyValues()};
    if (policies.lines.empty()) policies.lines.push_back({"values", "none set"});
    report.sections.push_back(std::move(policies));
    report.sections.push_back(portsSection(libraries.functions));
    report.sections.push_back(searchSection(libraries.functions, facts));
    ReportSection service{"service", facts.service};
    if (service.lines.empty()) service.lines.push_back({"state", "not reported by this program"});
    report.sections.push_back(std::move(service));
    ReportSection log{"log", {}};
    const std::size_t first =
        facts.logLines.size() > kLogLines ? facts.logLines.size() - kLogLines : 0;
    for (std::size_t i = first; i < facts.logLines.size(); ++i)
        log.lines.push_back({"line", facts.logLines[i]});
    if (log.lines.empty()) log.lines.push_back({"lines", "none"});
    report.sections.push_back(std::move(log));
    return report;
}

}  // namespace diagnose
