// The address line idcard-serve prints first: "http://127.0.0.1:PORT/".
#pragma once

#include <cstdlib>
#include <string>

namespace servetest {

// The port of the address line; 0 when the line is not one.
inline int portFromAddressLine(const std::string& line) {
    const std::string prefix = "http://127.0.0.1:";
    if (line.rfind(prefix, 0) != 0) return 0;
    return std::atoi(line.c_str() + prefix.size());
}

}  // namespace servetest
