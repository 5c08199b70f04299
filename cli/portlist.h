// idcard-read --list-ports: every port number that reaches a device, with
// that device and whether it opens now, then the system's serial devices
// that no port number reaches, then the USB readers plugged in. Asks our
// reader library (SDTAPI_PortDevice, SDTAPI_CheckPort, SDTAPI_UsbReaders);
// a maker's library has none of them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "reader/readerlibrary.h"

namespace cli {

struct ListedPort {
    int port;
    std::string device;  // as the library names it: a path, "virtual", "virtual:<file>"
    bool configured;     // chosen by a setting, not the port's default
    int cause;           // SDTAPI_CheckPort's answer now
    int systemError;
};

struct ListedUsbReader {
    std::string busPath;
    unsigned vendorId;
    unsigned productId;
    std::string serialNumber;  // empty when none
    int cause;                 // whether it opens now, as SDTAPI_CheckPort says
    int systemError;
};

struct PortListing {
    std::vector<ListedPort> ports;
    std::vector<std::string> unreachedDevices;
    // nullopt when the library reaches no USB reader (or cannot tell).
    std::optional<std::vector<ListedUsbReader>> usbReaders = {};
};

// Which ports are listed: every port with a device, except a default
// device that is absent (ttyS5 on a machine with two serial lines, the
// third USB port with two readers plugged in).
std::optional<PortListing> listPorts(
    const reader::ReaderLibrary& library);  // nullopt without the two functions

// The listing as printed: a table of ports, then the devices no port
// reaches with the setting that would reach them. Ends in a line feed.
std::string portListText(const PortListing& listing);

// The serial devices the system has now: on Linux the ttyS lines with
// hardware behind them and every ttyUSB and ttyACM device; on Windows the
// system's list of COM ports ("COM3").
std::vector<std::string> systemSerialDevices();

// Whether `device` (a system serial device) is the one `reached` names.
bool sameDevice(const std::string& device, const std::string& reached);

}  // namespace cli
