#include <cstdlib>

#include "base/environment.h"

namespace base {

std::optional<std::string> utf8Environment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace base
