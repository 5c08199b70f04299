// The service's version, as its status and its first log line give it.
#pragma once

#include <string>

namespace serve {

// "1.0"
std::string serviceVersion();

}  // namespace serve
