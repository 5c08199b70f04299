// Builds without libusb (Windows, where a maker's driver owns the device):
// no USB reader is reached.
#include "usbline.h"

namespace sdtapi {

bool usbSupported() {
    return false;
}

PortOpening openUsbLine(const UsbSelector&, const std::vector<UsbId>&) {
    return PortOpening::failed(SDTAPI_PORT_NO_USB_SUPPORT);
}

std::optional<std::vector<UsbReaderFound>> findUsbReaders(const std::vector<UsbId>&) {
    return std::nullopt;
}

}  // namespace sdtapi
