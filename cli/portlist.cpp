#include "cli/portlist.h"

#include <algorithm>

#include "abi/portcheck.h"
#include "abi/ports.h"
#include "reader/portproblem.h"

namespace cli {
namespace {

std::vector<int> everyPortNumber() {
    std::vector<int> ports;
    for (int port = cabi::kUsbPort; port <= cabi::kLastUsbPort; ++port) ports.push_back(port);
    for (int port = cabi::kFirstSerialPort; port <= cabi::kLastSerialPort; ++port)
        ports.push_back(port);
    return ports;
}

std::string listedName(int port) {
    if (cabi::isSerialPort(port) || port == cabi::kUsbPort) return cabi::portName(port);
    return std::to_string(port);
}

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text + " ";
}

}  // namespace

std::optional<PortListing> listPorts(const reader::ReaderLibrary& library) {
    const auto portDevice = library.portDevice;
    const auto checkPort = library.checkPort;
    if (!portDevice || !checkPort) return std::nullopt;

    PortListing listing;
    for (const int port : everyPortNumber()) {
        char device[4096] = {};
        const int found = portDevice(port, device, sizeof device);
        if (found != SDTAPI_DEVICE_DEFAULT && found != SDTAPI_DEVICE_CONFIGURED) continue;
        int systemError = 0;
        const int cause = checkPort(port, &systemError);
        const bool configured = found == SDTAPI_DEVICE_CONFIGURED;
        if (!configured && cause == SDTAPI_PORT_ABSENT) continue;
        listing.ports.push_back({port, device, configured, cause, systemError});
    }
    for (const std::string& device : systemSerialDevices()) {
        const bool reached = std::any_of(
            listing.ports.begin(), listing.ports.end(),
            [&](const ListedPort& listed) { return sameDevice(device, listed.device); });
        if (!reached) listing.unreachedDevices.push_back(device);
    }
    return listing;
}

std::string portListText(const PortListing& listing) {
    std::string text = padded("port", 6) + padded("device", 30) + "now\n";
    for (const ListedPort& listed : listing.ports) {
        std::string state = std::string(reader::portCauseName(listed.cause));
        if (listed.cause != SDTAPI_PORT_OPENS)
            state = reader::portProblemText({listed.port, listed.cause, listed.systemError});
        text += padded(listedName(listed.port), 6) +
                padded(listed.device + (listed.configured ? "" : " (default)"), 30) + state + "\n";
    }
    if (listing.ports.empty()) text += "(no port reaches a device)\n";
    if (!listing.unreachedDevices.empty()) {
        text +=
            "\nSerial devices no port reaches (set SDTAPI_PORT_<n>, n 1 to 16, to reach one):\n";
        for (const std::string& device : listing.unreachedDevices) text += "      " + device + "\n";
    }
    return text;
}

}  // namespace cli
