// What a clerk sends IT when the reader does not work: the program, the
// system, the libraries in use, the settings and policies, the ports and
// readers seen, a search of the configured port, the service's state and
// its last log lines. Built (diagnosticsbuilder.h) from the machine and the
// program's own state only: never a card's data, never a caller's.
#pragma once

#include <boost/json/object.hpp>
#include <string>
#include <vector>

namespace diagnose {

struct ReportLine {
    std::string key;    // stable English words: "reader library"
    std::string value;  // UTF-8, one line
};

struct ReportSection {
    std::string name;  // stable English words: "libraries"
    std::vector<ReportLine> lines;
};

struct DiagnosticsReport {
    std::vector<ReportSection> sections;
};

// "[section]" headers and "key: value" lines, ending in a line feed.
std::string reportText(const DiagnosticsReport& report);

// {"section": [{"key": ..., "value": ...}, ...], ...}, sections in order.
boost::json::object reportJson(const DiagnosticsReport& report);

}  // namespace diagnose
