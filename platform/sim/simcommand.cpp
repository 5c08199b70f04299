#include "platform/sim/simcommand.h"

#include "platform/device/cardimage.h"

namespace sim {
namespace {

std::string_view trimmed(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<std::string> runSimCommand(std::string_view line, PtySimulator& simulator) {
    line = trimmed(line);
    if (line.empty()) return std::nullopt;
    const auto space = line.find_first_of(" \t");
    const std::string_view verb = line.substr(0, space);
    const std::string_view argument =
        space == std::string_view::npos ? "" : trimmed(line.substr(space));

    if (verb == "remove" && argument.empty()) {
        simulator.setFault(device::Fault::NoCard, true);
        return "ok";
    }
    if (verb == "place") {
        if (!argument.empty()) {
            std::string error;
            auto card = device::loadCardImage(std::string(argument), &error);
            if (!card) return "error: " + error;
            simulator.setCard(std::move(*card));
        }
        simulator.setFault(device::Fault::NoCard, false);
        return "ok";
    }
    return "error: unknown command (remove, place, place FILE)";
}

}  // namespace sim
