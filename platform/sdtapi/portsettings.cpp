#include "portsettings.h"

#include <charconv>
#include <string_view>

#include "base/ports.h"
#include "platform/protocol/speeds.h"
#include "settingsfiles.h"

namespace sdtapi {
namespace {

constexpr std::string_view kVirtual = "virtual";
constexpr std::chrono::milliseconds kDefaultTimeout{1000};
// Six speed commands on a silent line (one set-speed try, five probes) end
// within 6 x 120 ms plus their wire time (31 ms in all at the slowest speeds),
// leaving room under 1.2 s for opening the port and a loaded machine, and
// still several times what a reader behind a USB adapter takes to answer.
constexpr std::chrono::milliseconds kDefaultProbeTimeout{120};
constexpr long kMaxTimeoutMs = 60'000;

// A setting's value, nullopt when unset; sets `malformed` (and gives
// nullopt) when the line naming it is malformed.
std::optional<std::string> setting(const SettingsTable& files, const std::string& name,
                                   bool& malformed) {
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

// A port's device without a setting: the serial ports' lines, and for
// 1001 to 1016 the 1st to 16th USB reader found. The virtual reader is
// there only when a setting asks for it.
std::optional<PortSetting> defaultSetting(int port) {
    if (base::isSerialPort(port))
        return PortSetting{PortSetting::Kind::Serial, defaultSerialPath(port), {}};
    PortSetting usb{PortSetting::Kind::Usb, {}, {}};
    usb.usb.index = port - base::kUsbPort;
    return usb;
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

// A time in milliseconds, 1 to 60000; `fallback` when unset or out of range.
std::chrono::milliseconds millisecondsSetting(const SettingsTable& files, const std::string& name,
                                              std::chrono::milliseconds fallback) {
    bool malformed = false;
    const auto value = setting(files, name, malformed);
    if (!value) return fallback;
    const auto ms = parseNumber(*value);
    if (!ms || *ms <= 0 || *ms > kMaxTimeoutMs) return fallback;
    return std::chrono::milliseconds(*ms);
}

std::optional<PortSetting> findPortSetting(int port, const SettingsTable& files,
                                           SdtapiPortCause& whyNot) {
    if (!base::isSerialPort(port) && !base::isUsbPort(port)) {
        whyNot = SDTAPI_PORT_NOT_A_PORT;
        return std::nullopt;
    }
    whyNot = SDTAPI_PORT_BAD_SETTING;
    const std::string suffix = std::to_string(port);
    bool malformed = false;
    const auto value = setting(files, "SDTAPI_PORT_" + suffix, malformed);
    if (malformed) return std::nullopt;
    std::optional<PortSetting> result;
    if (!value) {
        result = defaultSetting(port);
    } else if (*value == "none") {
        whyNot = SDTAPI_PORT_NO_DEVICE;
        return std::nullopt;
    } else if (*value == kVirtual) {
        result = PortSetting{PortSetting::Kind::Virtual, {}, {}};
    } else if (value->starts_with(std::string(kVirtual) + ":")) {
        const std::string card = value->substr(kVirtual.size() + 1);
        if (card.empty()) return std::nullopt;
        result = PortSetting{PortSetting::Kind::Virtual, card, {}};
    } else if (isUsbSetting(*value)) {
        const auto selector = parseUsbSetting(*value);
        if (!selector) return std::nullopt;
        result = PortSetting{PortSetting::Kind::Usb, {}, {}};
        result->usb = *selector;
    } else if (const auto named = base::portFromName(*value); named && base::isSerialPort(*named)) {
        // "COM7", or "COM07" as the window spells it: that serial port's device.
        result = PortSetting{PortSetting::Kind::Serial, defaultSerialPath(*named), {}};
    } else {
        result = PortSetting{PortSetting::Kind::Serial, *value, {}};
    }
    if (result && value) result->configured = true;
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

}  // namespace

std::optional<PortSetting> portSetting(int port, const SettingsTable& files,
                                       SdtapiPortCause* whyNot) {
    SdtapiPortCause cause = SDTAPI_PORT_OPENS;
    auto result = findPortSetting(port, files, cause);
    if (whyNot) *whyNot = result ? SDTAPI_PORT_OPENS : cause;
    return result;
}

std::vector<UsbId> knownUsbIds(const SettingsTable& files) {
    std::vector<UsbId> ids{kDefaultUsbId};
    bool malformed = false;
    if (const auto list = setting(files, "SDTAPI_USB_IDS", malformed))
        if (const auto more = parseUsbIds(*list)) ids.insert(ids.end(), more->begin(), more->end());
    return ids;
}

std::string traceFile(const SettingsTable& files) {
    bool malformed = false;
    return setting(files, "SDTAPI_TRACE", malformed).value_or(std::string());
}

std::chrono::milliseconds responseTimeout(const SettingsTable& files) {
    return millisecondsSetting(files, "SDTAPI_TIMEOUT_MS", kDefaultTimeout);
}

std::chrono::milliseconds probeTimeout(const SettingsTable& files) {
    return millisecondsSetting(files, "SDTAPI_PROBE_TIMEOUT_MS", kDefaultProbeTimeout);
}

SettingsTable readSettingsFiles() {
    return SettingsTable::load(settingsFiles());
}

std::vector<std::string> settingsFileProblems() {
    const SettingsTable files = readSettingsFiles();
    std::vector<std::string> texts;
    for (const auto& problem : files.problems()) texts.push_back(describeProblem(problem));
    return texts;
}

}  // namespace sdtapi
