// The grammar the programs' command lines share: every argument is an
// option; a value option takes its value as "--name value" or "--name=value",
// a flag takes none, and "-h" or "--help" asks for the help text. What the
// values mean is each program's business.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base {

struct OptionSpec {
    std::string_view name;  // with its dashes: "--port"
    bool takesValue = false;
    // Follows "needs a value: " when the value is missing; may be empty.
    std::string_view valueHint = {};
};

struct ScannedOption {
    std::string_view name;   // the spec's name
    std::string_view value;  // empty for a flag
};

struct ScannedCommandLine {
    std::vector<ScannedOption> options;  // in the order given
    bool help = false;                   // "-h" or "--help" was given
    std::string error;                   // the first fault; empty when there is none
};

// Scans the arguments after the program name against `specs`. An argument
// that names no option, or a flag given a value, is "unknown argument" with
// the argument quoted; a value option at the end without its value "needs a
// value". Scanning stops at the first fault.
ScannedCommandLine scanCommandLine(std::span<const std::string_view> arguments,
                                   std::span<const OptionSpec> specs);

}  // namespace base
