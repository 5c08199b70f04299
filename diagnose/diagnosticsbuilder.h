// The one builder of the diagnostics report, for idcard-read --diagnose,
// the service's GET /v1/diagnostics and the tray's copy to the clipboard.
#pragma once

#include <string>
#include <vector>

#include "diagnose/diagnosticsreport.h"
#include "reader/loadedlibraries.h"

namespace diagnose {

// What the program asking knows and the machine does not tell.
struct ProgramFacts {
    std::string program;  // "idcard-read 1.0"
    int readerPort = 0;   // the configured port: 1001 or 1..16
    int baud = 0;         // the configured line speed (serial ports)
    // The settings files the program found, each with its problem ("" none).
    std::vector<ReportLine> settingsFiles;
    // The service's port, origins and last error; empty for a program that
    // is not the service.
    std::vector<ReportLine> service;
    // The program's last log lines, oldest first; at most 50 are reported.
    std::vector<std::string> logLines;
};

// REQUIRES: called where the reader may be used (the service's reader
// thread): it searches for a card on facts.readerPort, and reads nothing
// of one.
DiagnosticsReport buildDiagnostics(const reader::LoadedLibraries& libraries,
                                   const ProgramFacts& facts);

// "Linux 6.1.0 x86_64", "Windows 10.0.19045 x64" (platform files).
std::string systemDescription();
// The machine policy values the programs read, by name; empty on Linux.
std::vector<ReportLine> machinePolicyValues();

}  // namespace diagnose
