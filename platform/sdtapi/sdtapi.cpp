// The seven exported functions: each opens its port, runs its command(s),
// checks the answer against the caller's buffer sizes, copies, and closes.
// Nothing is printed; one lock serialises calls from several threads. No
// exception leaves them: one from inside (out of memory) is result 6.
// SDTAPI_CheckPort (abi/portcheck.h) tells why a port does not open,
// SDTAPI_PortDevice which device it reaches, SDTAPI_UsbReaders which USB
// readers are plugged in, SDTAPI_SettingsProblems what is wrong in the
// settings files and a trace file it refuses, SDTAPI_ExtrasVersion which of
// these it has. SDTAPI_TRACE traces every
// frame (trace.h).
#include "abi/sdtapi.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "exchange.h"
#include "platform/exportbarrier/exportbarrier.h"
#include "platform/protocol/records.h"
#include "platform/protocol/speeds.h"
#include "portline.h"
#include "portsettings.h"
#include "tracefile.h"
#include "usbline.h"

namespace {

using namespace protocol;
using namespace sdtapi;

constexpr std::size_t kManagementInfoBytes = 8;
constexpr std::size_t kSamIdBytes = 64;
constexpr std::size_t kModuleIdentifierBytes = 16;

std::mutex& callLock() {
    static std::mutex lock;
    return lock;
}

// Runs one exported call's `body` under the lock, behind the exception barrier.
template <class Body>
int exportedCall(int failure, Body&& body) noexcept {
    return exportbarrier::callOrFail(failure, [&] {
        std::lock_guard guard(callLock());
        return body();
    });
}

// Where `opening`'s frames are traced, as the settings say.
Trace traceOf(int port, const PortOpening& opening, const SettingsTable& settings) {
    return Trace{traceFile(settings), port, opening.transport};
}

// Runs `command` on `port` at the port's agreed speed. Returns 0 with the
// answer, or a library result.
int runCommand(int port, int ifOpen, Command command, ReaderFrame& answer) {
    if (ifOpen != SDT_OPEN_AND_CLOSE)
        return SDT_PORT_ERROR;  // the library keeps no port open between calls
    const int baud = portSpeed(port);
    const SettingsTable settings = readSettingsFiles();
    const auto opening = openPort(port, baud, settings);
    if (!opening.line) return SDT_PORT_ERROR;
    const Trace trace = traceOf(port, opening, settings);
    return exchange(*opening.line, command, baud, responseTimeout(settings), answer, &trace);
}

unsigned littleEndian(const std::uint8_t* bytes, int count) {
    unsigned value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

// Copies the search or select answer's data: at most the 8-byte buffer.
int copyManagementInfo(const ReaderFrame& answer, std::uint8_t expectedSw3, unsigned char* out) {
    if (answer.sw3 != expectedSw3) return answer.sw3;
    if (answer.data.size() > kManagementInfoBytes) return SDT_TRANSFER_ERROR;
    std::copy(answer.data.begin(), answer.data.end(), out);
    return answer.sw3;
}

int readRecords(int port, unsigned char* text, int* textLength, unsigned char* photo,
                int* photoLength, unsigned char* fingerprint, int* fingerprintLength, int ifOpen) {
    const bool withFingerprint = fingerprint != nullptr;
    ReaderFrame answer;
    const Command command =
        withFingerprint ? command::kReadBaseWithFingerprint : command::kReadBase;
    if (const int r = runCommand(port, ifOpen, command, answer)) return r;
    if (answer.sw3 != sw3::kSuccess) return answer.sw3;
    const auto records = splitRecords(answer.data, withFingerprint);
    if (!records) return SDT_TRANSFER_ERROR;
    std::ranges::copy(records->text, text);
    std::ranges::copy(records->photo, photo);
    if (textLength) *textLength = static_cast<int>(records->text.size());
    if (photoLength) *photoLength = static_cast<int>(records->photo.size());
    if (withFingerprint) {
        std::ranges::copy(records->fingerprint, fingerprint);
        if (fingerprintLength) *fingerprintLength = static_cast<int>(records->fingerprint.size());
    }
    return answer.sw3;
}

}  // namespace

extern "C" {

int IDCARD_LIBCALL SDT_SetCOMBaud(int port, int currentBaud, int desiredBaud) {
    return exportedCall(kInternalError, [&]() -> int {
        const auto parameter = speedParameter(desiredBaud);
        if (!parameter || !isLineSpeed(currentBaud)) return int{sw3::kCommandError};
        const SettingsTable settings = readSettingsFiles();
        const auto opening = openPort(port, currentBaud, settings);
        if (!opening.line) return SDT_PORT_ERROR;
        ReaderFrame answer;
        const Command command{command::kSetSpeedCode, *parameter};
        const Trace trace = traceOf(port, opening, settings);
        if (const int r = exchange(*opening.line, command, currentBaud, probeTimeout(settings),
                                   answer, &trace))
            return r;
        if (answer.sw3 == sw3::kSuccess) setPortSpeed(port, desiredBaud);
        return int{answer.sw3};
    });
}

int IDCARD_LIBCALL SDT_GetCOMBaud(int port, int* baud) {
    return exportedCall(kInternalError, [&]() -> int {
        if (baud == nullptr) return SDT_PORT_ERROR;
        const SettingsTable settings = readSettingsFiles();
        const auto opening = openPort(port, kPowerUpSpeed, settings);
        if (!opening.line) return SDT_PORT_ERROR;
        const auto timeout = probeTimeout(settings);
        const Trace trace = traceOf(port, opening, settings);
        for (int speed : kSpeeds) {
            if (!opening.line->setSpeed(speed)) return SDT_PORT_ERROR;
            ReaderFrame answer;
            if (exchange(*opening.line, command::kModuleStatus, speed, timeout, answer, &trace) ==
                0) {
                setPortSpeed(port, speed);
                *baud = speed;
                return int{sw3::kSuccess};
            }
        }
        return SDT_NO_SPEED_ANSWERED;
    });
}

int IDCARD_LIBCALL SDT_GetSAMIDToStr(int port, char* samId, int ifOpen) {
    return exportedCall(kInternalError, [&]() -> int {
        if (samId == nullptr) return SDT_PORT_ERROR;
        ReaderFrame answer;
        if (const int r = runCommand(port, ifOpen, command::kModuleIdentifier, answer)) return r;
        if (answer.sw3 != sw3::kSuccess) return int{answer.sw3};
        if (answer.data.size() != kModuleIdentifierBytes) return SDT_TRANSFER_ERROR;
        const std::uint8_t* id = answer.data.data();
        char text[kSamIdBytes];
        const int n =
            std::snprintf(text, sizeof text, "%02u.%02u-%08u-%010u-%010u", littleEndian(id, 2),
                          littleEndian(id + 2, 2), littleEndian(id + 4, 4), littleEndian(id + 8, 4),
                          littleEndian(id + 12, 4));
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof text) return SDT_TRANSFER_ERROR;
        std::memcpy(samId, text, static_cast<std::size_t>(n) + 1);
        return int{answer.sw3};
    });
}

int IDCARD_LIBCALL SDT_StartFindIDCard(int port, unsigned char* managementInfo, int ifOpen) {
    return exportedCall(kInternalError, [&]() -> int {
        if (managementInfo == nullptr) return SDT_PORT_ERROR;
        ReaderFrame answer;
        if (const int r = runCommand(port, ifOpen, command::kFindCard, answer)) return r;
        return copyManagementInfo(answer, sw3::kCardFound, managementInfo);
    });
}

int IDCARD_LIBCALL SDT_SelectIDCard(int port, unsigned char* managementInfo, int ifOpen) {
    return exportedCall(kInternalError, [&]() -> int {
        if (managementInfo == nullptr) return SDT_PORT_ERROR;
        ReaderFrame answer;
        if (const int r = runCommand(port, ifOpen, command::kSelectCard, answer)) return r;
        return copyManagementInfo(answer, sw3::kSuccess, managementInfo);
    });
}

int IDCARD_LIBCALL SDT_ReadBaseMsg(int port, unsigned char* text, int* textLength,
                                   unsigned char* photo, int* photoLength, int ifOpen) {
    return exportedCall(kInternalError, [&]() -> int {
        if (text == nullptr || photo == nullptr) return SDT_PORT_ERROR;
        return readRecords(port, text, textLength, photo, photoLength, nullptr, nullptr, ifOpen);
    });
}

int IDCARD_LIBCALL SDT_ReadBaseFPMsg(int port, unsigned char* text, int* textLength,
                                     unsigned char* photo, int* photoLength,
                                     unsigned char* fingerprint, int* fingerprintLength,
                                     int ifOpen) {
    return exportedCall(kInternalError, [&]() -> int {
        if (text == nullptr || photo == nullptr || fingerprint == nullptr) return SDT_PORT_ERROR;
        return readRecords(port, text, textLength, photo, photoLength, fingerprint,
                           fingerprintLength, ifOpen);
    });
}

int IDCARD_LIBCALL SDTAPI_CheckPort(int port, int* systemError) {
    if (systemError) *systemError = 0;
    return exportedCall(SDTAPI_PORT_INTERNAL_ERROR, [&] {
        const SettingsTable settings = readSettingsFiles();
        const auto opening = openPort(port, portSpeed(port), settings);
        if (systemError) *systemError = opening.systemError;
        return static_cast<int>(opening.cause);
    });
}

int IDCARD_LIBCALL SDTAPI_PortDevice(int port, char* device, int size) {
    return exportedCall(SDTAPI_DEVICE_NONE, [&] {
        const auto setting = portSetting(port, readSettingsFiles());
        if (!setting) return static_cast<int>(SDTAPI_DEVICE_NONE);
        std::string text = setting->path;
        if (setting->kind == PortSetting::Kind::Virtual)
            text = setting->path.empty() ? "virtual" : "virtual:" + setting->path;
        if (setting->kind == PortSetting::Kind::Usb) {
            if (!usbSupported()) return static_cast<int>(SDTAPI_DEVICE_NONE);
            text = usbSelectorText(setting->usb);
        }
        if (!device || size <= 0 || text.size() >= static_cast<std::size_t>(size))
            return static_cast<int>(SDTAPI_DEVICE_TOO_LONG);
        std::memcpy(device, text.c_str(), text.size() + 1);
        return static_cast<int>(setting->configured ? SDTAPI_DEVICE_CONFIGURED
                                                    : SDTAPI_DEVICE_DEFAULT);
    });
}

int IDCARD_LIBCALL SDTAPI_UsbReaders(SdtapiUsbReader* readers, int capacity) {
    return exportedCall(-1, [&] {
        const auto found = findUsbReaders(knownUsbIds(readSettingsFiles()));
        if (!found) return -1;
        // A capacity of 0 or less holds no entry: nothing is written.
        const std::size_t room = readers && capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
        for (std::size_t i = 0; i < found->size() && i < room; ++i) {
            const UsbReaderFound& reader = (*found)[i];
            SdtapiUsbReader entry{};
            std::snprintf(entry.busPath, sizeof entry.busPath, "%s", reader.busPath.c_str());
            std::snprintf(entry.serialNumber, sizeof entry.serialNumber, "%s",
                          reader.serialNumber.c_str());
            entry.vendorId = reader.id.vendor;
            entry.productId = reader.id.product;
            entry.cause = static_cast<int>(reader.cause);
            entry.systemError = reader.systemError;
            readers[i] = entry;
        }
        return static_cast<int>(found->size());
    });
}

int IDCARD_LIBCALL SDTAPI_SettingsProblems(char* problems, int size) {
    return exportedCall(-1, [&] {
        std::string list;
        for (const std::string& problem : settingsFileProblems()) list += problem + '\0';
        const std::string trace = traceFile(readSettingsFiles());
        if (const auto refusal = trace.empty() ? std::nullopt : traceFileRefusal(trace))
            list += trace + ": " + *refusal + ", so SDTAPI_TRACE traces nothing" + '\0';
        list += '\0';
        if (list.size() > static_cast<std::size_t>(INT_MAX)) return -1;
        const int needed = static_cast<int>(list.size());
        if (problems && needed <= size) std::memcpy(problems, list.data(), list.size());
        return needed;
    });
}

int IDCARD_LIBCALL SDTAPI_ExtrasVersion(void) {
    return SDTAPI_EXTRAS_VERSION;
}

}  // extern "C"
