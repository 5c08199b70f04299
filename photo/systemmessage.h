// The system's own text for an error code, as UTF-8 without a trailing line
// end (Windows: FormatMessageW in the user's language).
#pragma once

#include <string>

namespace photo {

std::string systemMessage(unsigned long error);

}  // namespace photo
