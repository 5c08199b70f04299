// Which USB reader a USB port reaches, as its setting says (README.md,
// "Ports and settings"), and the USB IDs taken for readers. Pure parsing:
// finding the device is usbline.h's business.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sdtapi {

struct UsbId {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    bool operator==(const UsbId&) const = default;
};

// The ID one public source gives for a common reader.
inline constexpr UsbId kDefaultUsbId{0x0400, 0xC35A};

struct UsbSelector {
    enum class By {
        Order,    // the `index`th (from 0) reader of a known ID, in bus path order
        Id,       // the first device of `id`, known or not
        BusPath,  // the device at `busPath`, whatever its ID
    };
    By by = By::Order;
    int index = 0;
    UsbId id;
    std::string busPath;
    bool operator==(const UsbSelector&) const = default;
};

// "usb" (the first reader), "usb:VID:PID" (four hexadecimal digits each,
// any case) or "usb:BUS-PATH" ("1-2", "3-1.4": the bus number, then the
// hub ports down to the socket). nullopt for anything else beginning with
// "usb:"; `isUsbSetting` tells whether the value asks for USB at all.
std::optional<UsbSelector> parseUsbSetting(std::string_view value);
bool isUsbSetting(std::string_view value);

// "vid:pid,..." (SDTAPI_USB_IDS): the IDs it names after the default one.
// nullopt when an entry is malformed.
std::optional<std::vector<UsbId>> parseUsbIds(std::string_view list);

// The selector as SDTAPI_PortDevice names it: "usb", "usb:0400:c35a",
// "usb:1-2", "usb #2".
std::string usbSelectorText(const UsbSelector& selector);

// "0400:c35a".
std::string usbIdText(UsbId id);

}  // namespace sdtapi
