#include <fstream>

#include "base/pathtext.h"
#include "tracefile.h"

namespace sdtapi {

bool appendTraceLine(const std::string& file, const std::string& line) {
    std::ofstream out(base::pathFromUtf8(file), std::ios::app | std::ios::binary);
    out << line;
    return static_cast<bool>(out);
}

std::optional<std::string> traceFileRefusal(const std::string&) {
    return std::nullopt;
}

}  // namespace sdtapi
