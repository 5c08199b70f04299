// How port numbers reach devices: read from the environment and the settings
// files at every call, so that a change takes effect at the next call.
// README.md documents each setting.
#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "abi/portcheck.h"
#include "platform/device/faults.h"
#include "settingstable.h"
#include "usbselector.h"

namespace sdtapi {

struct PortSetting {
    enum class Kind { Serial, Virtual, Usb };
    Kind kind = Kind::Serial;
    std::string path;  // Serial: the device; Virtual: card image (UTF-8), empty = built-in card
    std::set<device::Fault> faults;  // Virtual only
    int virtualSpeed = 115200;       // Virtual only: the device's line speed when it is made
    bool configured = false;         // from SDTAPI_PORT_<n>, not the port's default
    UsbSelector usb = {};            // Usb only: which reader
};

// The device behind `port`, or nullopt when the port number is not one of
// 1-16, 1001-1016, has no device, or its settings are malformed; then
// `*whyNot` (when given) says which: SDTAPI_PORT_NOT_A_PORT, _NO_DEVICE or
// _BAD_SETTING. Each setting comes from the environment when set there,
// else from `files`.
std::optional<PortSetting> portSetting(int port, const SettingsTable& files,
                                       SdtapiPortCause* whyNot = nullptr);

// The USB IDs taken for readers: the default one, then those of
// SDTAPI_USB_IDS (a malformed list adds none).
std::vector<UsbId> knownUsbIds(const SettingsTable& files);

// The file SDTAPI_TRACE names (UTF-8), empty when frames are not traced.
std::string traceFile(const SettingsTable& files);

// How long a card or identifier command waits for the first bytes of its
// answer; also the margin added to an answer's own wire time.
std::chrono::milliseconds responseTimeout(const SettingsTable& files);

// The same for the speed commands (set speed, and each speed probe's status
// check): a short answer a device gives at once, so that a silent line is
// told in a fraction of a second.
std::chrono::milliseconds probeTimeout(const SettingsTable& files);

// The settings files of settingsFiles(), read now: once per exported call.
SettingsTable readSettingsFiles();

// What a program tells its user about the settings files (the library
// itself prints nothing): each file that cannot be read and each line that
// cannot be decoded or is malformed, as "FILE line N: reason". On Windows
// the file is sdtapi.ini beside the module holding this code: a program
// linking it reports on the sdtapi.ini beside itself, where the package puts
// sdtapi.dll.
std::vector<std::string> settingsFileProblems();

}  // namespace sdtapi
