#include <sys/utsname.h>

#include "diagnose/diagnosticsbuilder.h"

namespace diagnose {

std::string systemDescription() {
    utsname names{};
    if (uname(&names) != 0) return "unknown";
    return std::string(names.sysname) + " " + names.release + " " + names.machine;
}

// The programs read no machine policy here: the files are the administrator's.
std::vector<ReportLine> machinePolicyValues() {
    return {};
}

}  // namespace diagnose
