#include "portline.h"

#include <map>

#include "base/pathtext.h"
#include "base/ports.h"
#include "platform/device/builtincard.h"
#include "platform/device/memoryline.h"
#include "platform/protocol/speeds.h"
#include "portsettings.h"
#include "serialline.h"
#include "usbline.h"

namespace sdtapi {
namespace {

struct VirtualReader {
    std::string cardPath;  // empty: the built-in card
    int initialSpeed = 0;
    std::unique_ptr<device::DeviceModel> model;
};

std::map<int, VirtualReader>& virtualReaders() {
    static std::map<int, VirtualReader> readers;
    return readers;
}

std::map<int, int>& portSpeeds() {
    static std::map<int, int> speeds;
    return speeds;
}

// The port's virtual reader, made afresh when its card or initial speed setting changed.
device::DeviceModel* virtualReader(int port, const PortSetting& setting) {
    auto& reader = virtualReaders()[port];
    if (!reader.model || reader.cardPath != setting.path ||
        reader.initialSpeed != setting.virtualSpeed) {
        reader.model.reset();
        if (setting.path.empty()) {
            reader.model =
                std::make_unique<device::DeviceModel>(device::builtinCard(), setting.virtualSpeed);
        } else if (auto card = device::loadCardImage(base::pathFromUtf8(setting.path))) {
            reader.model =
                std::make_unique<device::DeviceModel>(std::move(*card), setting.virtualSpeed);
        } else {
            virtualReaders().erase(port);
            return nullptr;
        }
        reader.cardPath = setting.path;
        reader.initialSpeed = setting.virtualSpeed;
    }
    for (device::Fault fault : device::kAllFaults)
        reader.model->setFault(fault, setting.faults.contains(fault));
    return reader.model.get();
}

}  // namespace

PortOpening openPort(int port, int baud, const SettingsTable& settings) {
    SdtapiPortCause whyNot = SDTAPI_PORT_OPENS;
    const auto setting = portSetting(port, settings, &whyNot);
    if (!setting) return PortOpening::failed(whyNot);
    if (!protocol::isLineSpeed(baud)) return PortOpening::failed(SDTAPI_PORT_LINE_FAILED);
    PortOpening opening;
    if (setting->kind == PortSetting::Kind::Serial) {
        opening = openSerialLine(setting->path, baud);
        opening.transport = "serial";
    } else if (setting->kind == PortSetting::Kind::Usb) {
        if (!usbSupported())
            return PortOpening::failed(setting->configured || port == base::kUsbPort
                                           ? SDTAPI_PORT_NO_USB_SUPPORT
                                           : SDTAPI_PORT_NO_DEVICE);
        opening = openUsbLine(setting->usb, knownUsbIds(settings));
        opening.transport = "usb";
    } else {
        device::DeviceModel* model = virtualReader(port, *setting);
        if (!model) return PortOpening::failed(SDTAPI_PORT_BAD_SETTING);
        opening = PortOpening::opened(std::make_unique<device::MemoryLine>(*model, baud));
        opening.transport = "virtual";
    }
    return opening;
}

int portSpeed(int port) {
    const auto it = portSpeeds().find(port);
    return it == portSpeeds().end() ? protocol::kPowerUpSpeed : it->second;
}

void setPortSpeed(int port, int baud) {
    portSpeeds()[port] = baud;
}

}  // namespace sdtapi
