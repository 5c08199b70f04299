// An error raised by the platform (a file that cannot be created, a picture
// that cannot be loaded). It ends the command that was running and reaches
// the program's general error display with its own text (UTF-8).
#pragma once

#include <stdexcept>
#include <string>

namespace base {

class PlatformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace base
