// Setting the reader library's environment variables in tests, on Linux and
// Windows alike (an empty variable counts as unset for the library).
#pragma once

#include <cstdlib>
#include <string>

namespace sdtapitest {

inline void setVariable(const std::string& name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name.c_str(), value.c_str());
#else
    ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

inline void unsetVariable(const std::string& name) {
#ifdef _WIN32
    _putenv_s(name.c_str(), "");
#else
    ::unsetenv(name.c_str());
#endif
}

}  // namespace sdtapitest
