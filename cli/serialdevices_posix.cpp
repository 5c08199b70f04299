#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "cli/portlist.h"

namespace cli {
namespace {

// A ttyS line has hardware behind it when the kernel gives it an I/O port
// or memory address; the unused legacy lines show 0.
bool hasHardware(const std::string& name) {
    const std::filesystem::path info = "/sys/class/tty/" + name;
    for (const char* file : {"port", "iomem_base"}) {
        std::ifstream in(info / file);
        std::string value;
        if (in >> value && value != "0x0" && value != "0") return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> systemSerialDevices() {
    static const std::regex serialName("tty(S|USB|ACM)[0-9]+");
    std::vector<std::string> devices;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/tty", error)) {
        const std::string name = entry.path().filename().string();
        if (!std::regex_match(name, serialName)) continue;
        if (name.starts_with("ttyS") && !hasHardware(name)) continue;
        devices.push_back("/dev/" + name);
    }
    std::sort(devices.begin(), devices.end());
    return devices;
}

bool sameDevice(const std::string& device, const std::string& reached) {
    if (device == reached) return true;
    struct stat a {};
    struct stat b {};
    if (::stat(device.c_str(), &a) != 0 || ::stat(reached.c_str(), &b) != 0) return false;
    // Device files name the same device by number, wherever they are.
    if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace cli
