#include "portline.h"

#include <map>

#include "platform/device/builtincard.h"
#include "platform/device/memoryline.h"
#include "platform/protocol/speeds.h"
#include "portsettings.h"
#include "serialline.h"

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
    if (!reader.model || reader.cardPath != setting.path || reader.initialSpeed != setting.virtualSpeed) {
        reader.model.reset();
        if (setting.path.empty()) {
            reader.model = std::make_unique<device::DeviceModel>(device::builtinCard(), setting.virtualSpeed);
        } else if (auto card = device::loadCardImage(setting.path)) {
            reader.model = std::make_unique<device::DeviceModel>(std::move(*card), setting.virtualSpeed);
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

std::unique_ptr<protocol::Line> openPort(int port, int baud, const SettingsTable& settings) {
    const auto setting = portSetting(port, settings);
    if (!setting || !protocol::isLineSpeed(baud)) return nullptr;
    if (setting->kind == PortSetting::Kind::Serial) return openSerialLine(setting->path, baud);
    device::DeviceModel* model = virtualReader(port, *setting);
    if (!model) return nullptr;
    return std::make_unique<device::MemoryLine>(*model, baud);
}

int portSpeed(int port) {
    const auto it = portSpeeds().find(port);
    return it == portSpeeds().end() ? protocol::kPowerUpSpeed : it->second;
}

void setPortSpeed(int port, int baud) { portSpeeds()[port] = baud; }

}  // namespace sdtapi
