#include "usbselector.h"

#include <cctype>
#include <charconv>
#include <cstdio>

namespace sdtapi {
namespace {

constexpr std::string_view kUsb = "usb";

bool sameLetters(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
    return true;
}

std::optional<std::uint16_t> hex4(std::string_view text) {
    if (text.size() != 4) return std::nullopt;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::optional<UsbId> parseId(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto vendor = hex4(text.substr(0, colon));
    const auto product = hex4(text.substr(colon + 1));
    if (!vendor || !product) return std::nullopt;
    return UsbId{*vendor, *product};
}

// Digits, then '-', then digits separated by single dots: "1-2", "3-1.4".
bool isBusPath(std::string_view text) {
    const auto dash = text.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == text.size()) return false;
    bool digitBefore = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            digitBefore = true;
        } else if ((i == dash || (c == '.' && i > dash)) && digitBefore) {
            digitBefore = false;
        } else {
            return false;
        }
    }
    return digitBefore;
}

}  // namespace

bool isUsbSetting(std::string_view value) {
    return sameLetters(value.substr(0, kUsb.size()), kUsb) &&
           (value.size() == kUsb.size() || value[kUsb.size()] == ':');
}

std::optional<UsbSelector> parseUsbSetting(std::string_view value) {
    if (!isUsbSetting(value)) return std::nullopt;
    if (value.size() == kUsb.size()) return UsbSelector{};
    const std::string_view rest = value.substr(kUsb.size() + 1);
    if (const auto id = parseId(rest)) return UsbSelector{UsbSelector::By::Id, 0, *id, {}};
    if (isBusPath(rest)) return UsbSelector{UsbSelector::By::BusPath, 0, {}, std::string(rest)};
    return std::nullopt;
}

std::optional<std::vector<UsbId>> parseUsbIds(std::string_view list) {
    std::vector<UsbId> ids;
    while (!list.empty()) {
        const auto comma = list.find(',');
        std::string_view entry = list.substr(0, comma);
        while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
        while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
        if (!entry.empty()) {
            const auto id = parseId(entry);
            if (!id) return std::nullopt;
            ids.push_back(*id);
        }
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return ids;
}

std::string usbIdText(UsbId id) {
    char text[10];
    std::snprintf(text, sizeof text, "%04x:%04x", id.vendor, id.product);
    return text;
}

std::string usbSelectorText(const UsbSelector& selector) {
    switch (selector.by) {
        case UsbSelector::By::Order:
            return selector.index == 0 ? std::string(kUsb)
                                       : "usb #" + std::to_string(selector.index + 1);
        case UsbSelector::By::Id:
            return "usb:" + usbIdText(selector.id);
        case UsbSelector::By::BusPath:
            return "usb:" + selector.busPath;
    }
    return std::string(kUsb);
}

}  // namespace sdtapi
