// This process's environment in tests, on Linux and Windows alike: setting
// and removing a variable, and a scope that sets some and gives each back
// its previous value (or removes it again) when it ends. On Windows an empty
// value removes the variable, as the reader library counts an empty variable
// as unset anyway.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

void setVariable(const std::string& name, const std::string& value);
void unsetVariable(const std::string& name);

class ScopedEnv {
public:
    using Variables = std::vector<std::pair<std::string, std::string>>;

    // Sets each variable in `variables`, in order, remembering the value it had.
    explicit ScopedEnv(const Variables& variables);
    ScopedEnv(std::initializer_list<std::pair<std::string, std::string>> variables);
    // Sets the one variable `name` to `value`.
    ScopedEnv(const std::string& name, const std::string& value);
    // Gives every variable the constructor set back its value from before
    // (removed when it had none), in the reverse order.
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}  // namespace testsupport
