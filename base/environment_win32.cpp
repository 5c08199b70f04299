#include <cstdlib>

#include "base/environment.h"
#include "base/widetext_win32.h"

namespace base {

std::optional<std::string> utf8Environment(const std::string& name) {
    const wchar_t* value = _wgetenv(wideFromUtf8(name).c_str());
    if (value == nullptr) return std::nullopt;
    return utf8FromWide(value);
}

}  // namespace base
