#include <string.h>

#include "base/systemmessage.h"

namespace base {

std::string systemMessage(unsigned long error) {
    char buffer[256] = {};
    // The GNU strerror_r returns its text, which may not be in `buffer`.
    const char* text = strerror_r(static_cast<int>(error), buffer, sizeof buffer);
    return text && *text ? std::string(text) : "error " + std::to_string(error);
}

}  // namespace base
