#include "base/commandline.h"

#include <algorithm>
#include <optional>

namespace base {

ScannedCommandLine scanCommandLine(std::span<const std::string_view> arguments,
                                   std::span<const OptionSpec> specs) {
    ScannedCommandLine scanned;
    const auto fail = [&scanned](std::string error) {
        scanned.options.clear();
        scanned.error = std::move(error);
        return scanned;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "-h" || argument == "--help") {
            scanned.help = true;
            continue;
        }
        std::string_view name = argument;
        std::optional<std::string_view> value;
        if (const auto equals = argument.find('=');
            argument.starts_with("--") && equals != std::string_view::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        const auto spec = std::ranges::find(specs, name, &OptionSpec::name);
        if (spec == specs.end() || (!spec->takesValue && value))
            return fail("unknown argument \"" + std::string(argument) + "\"");
        if (spec->takesValue && !value) {
            if (i + 1 >= arguments.size()) {
                std::string error = std::string(spec->name) + " needs a value";
                if (!spec->valueHint.empty()) error += ": " + std::string(spec->valueHint);
                return fail(std::move(error));
            }
            value = arguments[++i];
        }
        scanned.options.push_back({spec->name, value.value_or(std::string_view())});
    }
    return scanned;
}

}  // namespace base
