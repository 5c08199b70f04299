#include "platform/sim/simcommand.h"

#include <charconv>

#include "platform/device/cardimage.h"
#include "platform/device/faults.h"

namespace sim {
namespace {

std::string_view trimmed(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// The first word of `text`, and the rest trimmed.
std::pair<std::string_view, std::string_view> splitWord(std::string_view text) {
    const auto space = text.find_first_of(" \t");
    if (space == std::string_view::npos) return {text, {}};
    return {text.substr(0, space), trimmed(text.substr(space))};
}

// What `heard` and `wait` count, by name.
std::optional<PtySimulator::HeardCount> heardCount(std::string_view what) {
    using device::DeviceModel;
    namespace command = protocol::command;
    if (what == "frames") return [](const DeviceModel& model) { return model.framesHeard(); };
    if (what == "searches")
        return [](const DeviceModel& model) { return model.commandsHeard(command::kFindCard); };
    if (what == "selections")
        return [](const DeviceModel& model) { return model.commandsHeard(command::kSelectCard); };
    if (what == "reads")
        return [](const DeviceModel& model) {
            return model.commandsHeard(command::kReadBase) +
                   model.commandsHeard(command::kReadBaseWithFingerprint);
        };
    return std::nullopt;
}

constexpr std::string_view kHeardChoices = "(WHAT: frames, searches, selections, reads)";

std::string place(std::string_view file, PtySimulator& simulator) {
    if (!file.empty()) {
        std::string error;
        auto card = device::loadCardImage(std::string(file), &error);
        if (!card) return "error: " + error;
        simulator.setCard(std::move(*card));
    }
    simulator.setFault(device::Fault::NoCard, false);
    return "ok";
}

std::string fault(std::string_view arguments, PtySimulator& simulator) {
    const auto [name, state] = splitWord(arguments);
    const auto which = device::faultFromName(name);
    if (!which) return "error: no fault named \"" + std::string(name) + "\"";
    if (state != "on" && state != "off") return "error: fault NAME on|off";
    simulator.setFault(*which, state == "on");
    return "ok";
}

std::string heard(std::string_view what, PtySimulator& simulator) {
    const auto count = heardCount(what);
    if (!count) return "error: heard WHAT " + std::string(kHeardChoices);
    return "ok " + std::to_string(simulator.heard(*count));
}

std::string wait(std::string_view arguments, PtySimulator& simulator) {
    const auto [what, number] = splitWord(arguments);
    const auto count = heardCount(what);
    std::uint64_t total = 0;
    const auto parsed = std::from_chars(number.data(), number.data() + number.size(), total);
    if (!count || number.empty() || parsed.ec != std::errc() ||
        parsed.ptr != number.data() + number.size())
        return "error: wait WHAT N " + std::string(kHeardChoices);
    if (!simulator.waitHeard(*count, total, kWaitLimit))
        return "error: heard " + std::to_string(simulator.heard(*count)) + " " + std::string(what) +
               " in " + std::to_string(kWaitLimit.count()) + " s, not " + std::to_string(total);
    return "ok";
}

}  // namespace

std::optional<std::string> runSimCommand(std::string_view line, PtySimulator& simulator) {
    line = trimmed(line);
    if (line.empty()) return std::nullopt;
    const auto [verb, argument] = splitWord(line);
    if (verb == "remove" && argument.empty()) {
        simulator.setFault(device::Fault::NoCard, true);
        return "ok";
    }
    if (verb == "place") return place(argument, simulator);
    if (verb == "fault") return fault(argument, simulator);
    if (verb == "heard") return heard(argument, simulator);
    if (verb == "wait") return wait(argument, simulator);
    return "error: unknown command (remove, place, place FILE, fault NAME on|off, heard WHAT, "
           "wait WHAT N)";
}

}  // namespace sim
