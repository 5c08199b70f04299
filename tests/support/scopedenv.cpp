#include "scopedenv.h"

#include <cstdlib>

namespace testsupport {

void setVariable(const std::string& name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name.c_str(), value.c_str());
#else
    ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

void unsetVariable(const std::string& name) {
#ifdef _WIN32
    _putenv_s(name.c_str(), "");
#else
    ::unsetenv(name.c_str());
#endif
}

ScopedEnv::ScopedEnv(const Variables& variables) {
    for (const auto& [name, value] : variables) {
        const char* old = std::getenv(name.c_str());
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setVariable(name, value);
    }
}

ScopedEnv::ScopedEnv(std::initializer_list<std::pair<std::string, std::string>> variables)
    : ScopedEnv(Variables(variables)) {}

ScopedEnv::ScopedEnv(const std::string& name, const std::string& value)
    : ScopedEnv(Variables{{name, value}}) {}

ScopedEnv::~ScopedEnv() {
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        if (it->second)
            setVariable(it->first, *it->second);
        else
            unsetVariable(it->first);
    }
}

}  // namespace testsupport
