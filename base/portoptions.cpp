#include "base/portoptions.h"

#include <algorithm>

#include "base/ports.h"
#include "base/speeds.h"

namespace base {

const std::string& portChoicesText() {
    static const std::string text = "usb or COM" + std::to_string(kFirstSerialPort) + " to COM" +
                                    std::to_string(kLastSerialPort);
    return text;
}

const std::string& speedChoicesText() {
    static const std::string text = [] {
        std::string list;
        for (std::size_t i = 0; i < kSpeeds.size(); ++i) {
            if (i > 0) list += i + 1 == kSpeeds.size() ? " or " : ", ";
            list += std::to_string(kSpeeds[i]);
        }
        return list;
    }();
    return text;
}

std::optional<int> portOption(std::string_view value, std::string* error) {
    const auto port = portFromName(value);
    if (!port && error)
        *error = "unknown port \"" + std::string(value) + "\": use " + portChoicesText();
    return port;
}

std::optional<int> speedOption(std::string_view value, std::string* error) {
    const auto speed = speedFromText(value);
    if (!speed && error)
        *error = "unsupported speed \"" + std::string(value) + "\": use " + speedChoicesText();
    return speed;
}

namespace {

// "  OPTION" padded to `column`.
std::string optionColumn(std::string_view option, std::size_t column) {
    std::string entry = "  " + std::string(option);
    entry.resize(std::max(column, entry.size() + 1), ' ');
    return entry;
}

// An option whose value is one of `choices`: "  OPTION  WHAT (default
// DEFAULT):", the choices on the next line, both from `column`.
std::string choiceOptionHelp(std::string_view option, std::string_view what,
                             std::string_view defaultValue, std::string_view choices,
                             std::size_t column) {
    return optionColumn(option, column) + std::string(what) + " (default " +
           std::string(defaultValue) + "):\n" + std::string(column, ' ') + std::string(choices) +
           "\n";
}

}  // namespace

std::string portOptionHelp(std::size_t column) {
    return choiceOptionHelp("--port P", "the reader's port", "usb",
                            portChoicesText() + " (COM01 too)", column);
}

std::string speedOptionHelp(std::string_view option, std::string_view what, std::size_t column) {
    return choiceOptionHelp(option, what, std::to_string(kPowerUpSpeed), speedChoicesText(),
                            column);
}

}  // namespace base
