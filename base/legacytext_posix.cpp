#include "base/settingstext.h"

namespace base {

std::optional<std::string> utf8FromLegacyText(std::string_view bytes) {
    return std::string(bytes);
}

}  // namespace base
