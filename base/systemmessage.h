// The system's own text for an error code (Windows: FormatMessageW in the
// user's language, for a GetLastError() code; elsewhere strerror's, for an
// errno value), without the trailing line end; "error <n>" when the system
// has none.
#pragma once

#include <string>

namespace base {

#ifdef _WIN32
// As UTF-16, for the windows.
std::wstring systemMessageText(unsigned long error);
#endif

// As UTF-8, for error texts (PlatformError and the like).
std::string systemMessage(unsigned long error);

}  // namespace base
