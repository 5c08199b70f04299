#include "portsettings.h"

#include <charconv>
#include <string_view>

#include "abi/ports.h"
#include "platform/protocol/speeds.h"
#include "settingsfiles.h"

namespace sdtapi {
namespace {

constexpr std::string_view kVirtual = "virtual";
constexpr std::chrono::milliseconds kDefaultTimeout{1000};
constexpr long kMaxTimeoutMs = 60'000;

// A setting's value, nullopt when unset; sets `malformed` (and gives
// nullopt) when the line naming it is malformed.
std::optional<std::string> setting(const SettingsTable& files, const std::string& name, bool& malformed) {
    const auto entry = lookupSetting(files, name);
    if (!entry) return std::nullopt;
    if (entry->malformed) {
        malformed = true;
        return std::nullopt;
    }
    return entry->value;
}

// A whole decimal number, nothing else.
std::optional<long> parseNumber(const std::string& text) {
    long n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

std::optional<PortSetting> defaultSetting(int port) {
    if (cabi::isSerialPort(port)) return PortSetting{PortSetting::Kind::Serial, defaultSerialPath(port), {}};
    if (port == cabi::kUsbPort) return PortSetting{PortSetting::Kind::Virtual, {}, {}};
    return std::nullopt;
}

bool parseFaults(std::string_view list, std::set<device::Fault>& out) {
    while (!list.empty()) {
        const auto comma = list.find(',');
        const auto name = list.substr(0, comma);
        if (!name.empty()) {
            const auto fault = device::faultFromName(name);
            if (!fault) return false;
            out.insert(*fault);
        }
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return true;
}

}  // namespace

std::optional<PortSetting> portSetting(int port, const SettingsTable& files) {
    if (!cabi::isSerialPort(port) && !cabi::isUsbPort(port)) return std::nullopt;
    const std::string suffix = std::to_string(port);
    bool malformed = false;
    const auto value = setting(files, "SDTAPI_PORT_" + suffix, malformed);
    if (malformed) return std::nullopt;
    std::optional<PortSetting> result;
    if (!value) {
        result = defaultSetting(port);
    } else if (*value == "none") {
        return std::nullopt;
    } else if (*value == kVirtual) {
        result = PortSetting{PortSetting::Kind::Virtual, {}, {}};
    } else if (value->starts_with(std::string(kVirtual) + ":")) {
        const std::string card = value->substr(kVirtual.size() + 1);
        if (card.empty()) return std::nullopt;
        result = PortSetting{PortSetting::Kind::Virtual, card, {}};
    } else {
        result = PortSetting{PortSetting::Kind::Serial, *value, {}};
    }
    if (result && result->kind == PortSetting::Kind::Virtual) {
        const auto faults = setting(files, "SDTAPI_FAULTS_" + suffix, malformed);
        const auto speed = setting(files, "SDTAPI_SPEED_" + suffix, malformed);
        if (malformed) return std::nullopt;
        if (faults && !parseFaults(*faults, result->faults)) return std::nullopt;
        if (speed) {
            const auto baud = parseNumber(*speed);
            if (!baud || !protocol::isLineSpeed(static_cast<int>(*baud))) return std::nullopt;
            result->virtualSpeed = static_cast<int>(*baud);
        }
    }
    return result;
}

std::chrono::milliseconds responseTimeout(const SettingsTable& files) {
    bool malformed = false;
    const auto value = setting(files, "SDTAPI_TIMEOUT_MS", malformed);
    if (!value) return kDefaultTimeout;
    const auto ms = parseNumber(*value);
    if (!ms || *ms <= 0 || *ms > kMaxTimeoutMs) return kDefaultTimeout;
    return std::chrono::milliseconds(*ms);
}

SettingsTable readSettingsFiles() { return SettingsTable::load(settingsFiles()); }

}  // namespace sdtapi
