// USB readers as the host's end of a line: the frame protocol over the
// reader's two pipes each way (README.md, "What the library needs from a
// reader"). One
// implementation per build: usbline_libusb.cpp (Linux, libusb-1.0),
// usbline_none.cpp (every other build: no USB reader is reached).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "portopening.h"
#include "usbselector.h"

namespace sdtapi {

// Whether this build reaches USB readers at all.
bool usbSupported();

// Opens the reader `selector` picks among the devices plugged in now
// (`known`: the IDs taken for readers) and claims its interface for this
// process while the line lives. When it cannot: no USB reader found,
// access denied, in use by another program, held by the system's driver,
// an interface that is not the reader's, or no USB support.
PortOpening openUsbLine(const UsbSelector& selector, const std::vector<UsbId>& known);

struct UsbReaderFound {
    std::string busPath;
    UsbId id;
    std::string serialNumber = {};  // empty when none or it does not open
    SdtapiPortCause cause = SDTAPI_PORT_OPENS;
    int systemError = 0;
};

// The devices of a known ID plugged in now, in bus path order (the order
// of the default USB ports), each tried as a port would open it; nullopt
// without USB support.
std::optional<std::vector<UsbReaderFound>> findUsbReaders(const std::vector<UsbId>& known);

}  // namespace sdtapi
