#include "app/core/programtitle.h"

namespace app {

std::u16string titleFromProgramPath(std::u16string_view programPath, const LowerCase& lowerCase) {
    const std::size_t separator = programPath.find_last_of(u"/\\");
    std::u16string_view name =
        separator == std::u16string_view::npos ? programPath : programPath.substr(separator + 1);
    name = name.substr(0, name.find(u'.'));
    if (name.empty()) return {};
    const bool pair = name.size() > 1 && name[0] >= 0xD800 && name[0] <= 0xDBFF;
    const std::size_t firstLength = pair ? 2 : 1;
    return std::u16string(name.substr(0, firstLength)) + lowerCase(name.substr(firstLength));
}

}  // namespace app
