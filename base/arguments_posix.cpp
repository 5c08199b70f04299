#include "base/arguments.h"

namespace base {

std::vector<std::string> utf8Arguments(int argc, char** argv) {
    if (argc <= 1) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace base
