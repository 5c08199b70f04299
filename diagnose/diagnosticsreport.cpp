#include "diagnose/diagnosticsreport.h"

#include <boost/json/array.hpp>

namespace diagnose {

std::string reportText(const DiagnosticsReport& report) {
    std::string text;
    for (const ReportSection& section : report.sections) {
        text += (text.empty() ? "[" : "\n[") + section.name + "]\n";
        for (const ReportLine& line : section.lines) text += line.key + ": " + line.value + "\n";
    }
    return text;
}

boost::json::object reportJson(const DiagnosticsReport& report) {
    boost::json::object json;
    for (const ReportSection& section : report.sections) {
        boost::json::array lines;
        for (const ReportLine& line : section.lines)
            lines.push_back(boost::json::object{{"key", line.key}, {"value", line.value}});
        json[section.name] = std::move(lines);
    }
    return json;
}

}  // namespace diagnose
