#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/portlist.h"

namespace cli {
namespace {

std::string narrowed(const std::wstring& text) {
    std::string out;
    for (const wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// "COM3" and "\\.\COM3" name the same port.
std::string withoutDevicePrefix(const std::string& name) {
    return name.starts_with("\\\\.\\") ? name.substr(4) : name;
}

}  // namespace

// The system's list of COM ports: the values under HARDWARE\DEVICEMAP\SERIALCOMM.
std::vector<std::string> systemSerialDevices() {
    std::vector<std::string> devices;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return devices;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD nameLength = 256;
        wchar_t data[256] = {};
        DWORD dataBytes = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LONG result = RegEnumValueW(key, index, name, &nameLength, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data), &dataBytes);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result != ERROR_SUCCESS || type != REG_SZ) continue;
        devices.push_back(narrowed(data));
    }
    RegCloseKey(key);
    std::sort(devices.begin(), devices.end());
    return devices;
}

bool sameDevice(const std::string& device, const std::string& reached) {
    return upper(withoutDevicePrefix(device)) == upper(withoutDevicePrefix(reached));
}

}  // namespace cli
