#include "portsettings.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "platform/protocol/speeds.h"
#include "serialline.h"

namespace sdtapi {
namespace {

constexpr std::string_view kVirtual = "virtual";
constexpr std::chrono::milliseconds kDefaultTimeout{1000};
constexpr long kMaxTimeoutMs = 60'000;

std::optional<std::string> env(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// A whole decimal number, nothing else.
std::optional<long> parseNumber(const std::string& text) {
    long n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

bool isSerialPort(int port) { return port >= 1 && port <= 16; }
bool isUsbPort(int port) { return port >= 1001 && port <= 1016; }

std::optional<PortSetting> defaultSetting(int port) {
    if (isSerialPort(port)) return PortSetting{PortSetting::Kind::Serial, defaultSerialPath(port), {}};
    if (port == 1001) return PortSetting{PortSetting::Kind::Virtual, {}, {}};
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

std::optional<PortSetting> portSetting(int port) {
    if (!isSerialPort(port) && !isUsbPort(port)) return std::nullopt;
    const std::string suffix = std::to_string(port);
    const auto value = env("SDTAPI_PORT_" + suffix);
    std::optional<PortSetting> setting;
    if (!value) {
        setting = defaultSetting(port);
    } else if (*value == "none") {
        return std::nullopt;
    } else if (*value == kVirtual) {
        setting = PortSetting{PortSetting::Kind::Virtual, {}, {}};
    } else if (value->starts_with(std::string(kVirtual) + ":")) {
        const std::string card = value->substr(kVirtual.size() + 1);
        if (card.empty()) return std::nullopt;
        setting = PortSetting{PortSetting::Kind::Virtual, card, {}};
    } else {
        setting = PortSetting{PortSetting::Kind::Serial, *value, {}};
    }
    if (setting && setting->kind == PortSetting::Kind::Virtual) {
        if (const auto faults = env("SDTAPI_FAULTS_" + suffix); faults && !parseFaults(*faults, setting->faults))
            return std::nullopt;
        if (const auto speed = env("SDTAPI_SPEED_" + suffix)) {
            const auto baud = parseNumber(*speed);
            if (!baud || !protocol::isLineSpeed(static_cast<int>(*baud))) return std::nullopt;
            setting->virtualSpeed = static_cast<int>(*baud);
        }
    }
    return setting;
}

std::chrono::milliseconds responseTimeout() {
    const auto value = env("SDTAPI_TIMEOUT_MS");
    if (!value) return kDefaultTimeout;
    const auto ms = parseNumber(*value);
    if (!ms || *ms <= 0 || *ms > kMaxTimeoutMs) return kDefaultTimeout;
    return std::chrono::milliseconds(*ms);
}

}  // namespace sdtapi
