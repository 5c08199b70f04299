#include "serve/events/eventsink.h"

#include <charconv>

namespace serve::events {
namespace {

std::optional<unsigned long long> decimal(std::string_view text) {
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

EventSink eventSink(MachineLog log, std::function<void(const std::string&)> line) {
    return [log = std::move(log), line = std::move(line)](const ServiceEvent& event) {
        if (log.tell(event)) line(event.message);
    };
}

std::optional<StreamIdentity> parseJournalStream(std::string_view value) {
    const std::size_t colon = value.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto device = decimal(value.substr(0, colon));
    const auto inode = decimal(value.substr(colon + 1));
    if (!device || !inode) return std::nullopt;
    return StreamIdentity{*device, *inode};
}

}  // namespace serve::events
