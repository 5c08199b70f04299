#include "cli/portlist.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "abi/portcheck.h"
#include "base/ports.h"
#include "reader/portproblem.h"

namespace cli {
namespace {

std::vector<int> everyPortNumber() {
    std::vector<int> ports;
    for (int port = base::kUsbPort; port <= base::kLastUsbPort; ++port) ports.push_back(port);
    for (int port = base::kFirstSerialPort; port <= base::kLastSerialPort; ++port)
        ports.push_back(port);
    return ports;
}

std::string listedName(int port) {
    if (base::isSerialPort(port) || port == base::kUsbPort) return base::portName(port);
    return std::to_string(port);
}

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text + " ";
}

std::optional<std::vector<ListedUsbReader>> listUsbReaders(SdtapiUsbReadersFunction usbReaders) {
    if (!usbReaders) return std::nullopt;
    // The readers may change between the two calls: ask until all fit.
    std::vector<SdtapiUsbReader> found(16);
    for (;;) {
        const int count = usbReaders(found.data(), static_cast<int>(found.size()));
        if (count < 0) return std::nullopt;
        if (static_cast<std::size_t>(count) <= found.size()) {
            found.resize(static_cast<std::size_t>(count));
            break;
        }
        found.resize(static_cast<std::size_t>(count));
    }
    std::vector<ListedUsbReader> readers;
    for (const SdtapiUsbReader& reader : found) {
        // The library writes them NUL-terminated; a maker's stand-in might not.
        const auto text = [](const char* field, std::size_t size) {
            return std::string(field, strnlen(field, size));
        };
        readers.push_back({text(reader.busPath, sizeof reader.busPath), reader.vendorId,
                           reader.productId, text(reader.serialNumber, sizeof reader.serialNumber),
                           reader.cause, reader.systemError});
    }
    return readers;
}

std::string hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value & 0xFFFF);
    return text;
}

// "opens", or why not.
std::string stateText(int port, int cause, int systemError) {
    if (cause == SDTAPI_PORT_OPENS) return std::string(reader::portCauseName(cause));
    return reader::portProblemText({port, cause, systemError});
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
        if (!configured && (cause == SDTAPI_PORT_ABSENT || cause == SDTAPI_PORT_NO_USB_READER))
            continue;
        listing.ports.push_back({port, device, configured, cause, systemError});
    }
    for (const std::string& device : systemSerialDevices()) {
        const bool reached = std::any_of(
            listing.ports.begin(), listing.ports.end(),
            [&](const ListedPort& listed) { return sameDevice(device, listed.device); });
        if (!reached) listing.unreachedDevices.push_back(device);
    }
    listing.usbReaders = listUsbReaders(library.usbReaders);
    return listing;
}

std::string portListText(const PortListing& listing) {
    std::string text = padded("port", 6) + padded("device", 30) + "now\n";
    for (const ListedPort& listed : listing.ports) {
        const std::string state = stateText(listed.port, listed.cause, listed.systemError);
        text += padded(listedName(listed.port), 6) +
                padded(listed.device + (listed.configured ? "" : " (default)"), 30) + state + "\n";
    }
    if (listing.ports.empty()) text += "(no port reaches a device)\n";
    if (!listing.unreachedDevices.empty()) {
        text +=
            "\nSerial devices no port reaches (set SDTAPI_PORT_<n>, n 1 to 16, to reach one):\n";
        for (const std::string& device : listing.unreachedDevices) text += "      " + device + "\n";
    }
    if (listing.usbReaders) {
        text +=
            "\nUSB readers (ports 1001.. take them in this order; SDTAPI_PORT_<n>=usb:BUS-PATH "
            "picks one):\n";
        if (listing.usbReaders->empty()) text += "      (none plugged in)\n";
        if (!listing.usbReaders->empty())
            text += "      " + padded("bus path", 10) + padded("ID", 10) + padded("serial", 20) +
                    "now\n";
        for (const ListedUsbReader& reader : *listing.usbReaders) {
            const std::string serial = reader.serialNumber.empty() ? "-" : reader.serialNumber;
            text += "      " + padded(reader.busPath, 10) +
                    padded(hex4(reader.vendorId) + ":" + hex4(reader.productId), 10) +
                    padded(serial, 20) +
                    stateText(base::kUsbPort, reader.cause, reader.systemError) + "\n";
        }
    }
    return text;
}

}  // namespace cli
