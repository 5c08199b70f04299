// USB transport benchmark: the program's full read (identifier, search,
// select, read with fingerprint; "USB" takes no speed step) through the
// exported functions, from a reader emulated by umockdev
// (tests/platform/sdtapi/usbtestbed.h) answering in one piece and in
// 64-byte packets; and how long the read's first step takes to report a
// reader that never answers (goal: within 1.2 s, as a silent serial port).
// Each call opens the device afresh, as the program's calls do. Prints
// figures; asserts nothing. README.md here has the figures.
// Run: build/bin/usb_bench [--runs N]   (N reads per row, default 50)
// It starts itself again with umockdev's preload library when that is not
// loaded yet.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "abi/sdtapi.h"
#include "platform/device/builtincard.h"
#include "usbtestbed.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;
constexpr int kUsbPort = 1001;

bool fullRead() {
    std::array<char, 64> samId{};
    std::array<unsigned char, 8> info{};
    std::array<unsigned char, 257> text{};
    std::array<unsigned char, 1025> photo{}, fingerprint{};
    int textLength = 0, photoLength = 0, fingerprintLength = 0;
    return SDT_GetSAMIDToStr(kUsbPort, samId.data(), 1) == 144 &&
           SDT_StartFindIDCard(kUsbPort, info.data(), 1) == 159 &&
           SDT_SelectIDCard(kUsbPort, info.data(), 1) == 144 &&
           SDT_ReadBaseFPMsg(kUsbPort, text.data(), &textLength, photo.data(), &photoLength,
                             fingerprint.data(), &fingerprintLength, 1) == 144;
}

struct Figures {
    double median, low, high;
    int failures;
};

template <class Run>
Figures measure(int runs, Run&& run) {
    std::vector<double> times;
    int failures = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        if (!run()) ++failures;
        times.push_back(Ms(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front(), times.back(), failures};
}

void printRow(const char* what, const Figures& f) {
    std::printf("%-44s %9.1f %9.1f %9.1f %4d\n", what, f.median, f.low, f.high, f.failures);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 50;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    if (!sdtapitest::usbTestbedAvailable(nullptr)) {
        std::string preload = "libumockdev-preload.so.0";
        if (const char* more = std::getenv("LD_PRELOAD")) preload += std::string(":") + more;
        ::setenv("LD_PRELOAD", preload.c_str(), 1);
        ::execv("/proc/self/exe", argv);
        std::perror("usb_bench: starting again with umockdev's preload library");
        return 1;
    }
    for (const char* name :
         {"SDTAPI_PORT_1001", "SDTAPI_USB_IDS", "SDTAPI_TRACE", "SDTAPI_TIMEOUT_MS"})
        ::unsetenv(name);

    sdtapitest::UsbTestbed bed;
    sdtapitest::UsbReaderDevice& reader = bed.add({}, device::builtinCard());
    std::printf("full read over an emulated USB reader (%d runs; ms)\n", runs);
    std::printf("%-44s %9s %9s %9s %4s\n", "", "median", "min", "max", "fail");
    fullRead();  // the first call loads what libusb loads
    reader.setDelivery(sdtapitest::Delivery::OnePiece);
    printRow("answers in one piece", measure(runs, fullRead));
    reader.setDelivery(sdtapitest::Delivery::Packets64);
    printRow("answers in 64-byte packets", measure(runs, fullRead));

    reader.setFault(device::Fault::Silence, true);
    std::array<char, 64> samId{};
    printRow("silent reader: identifier step until result 2",
             measure(3, [&] { return SDT_GetSAMIDToStr(kUsbPort, samId.data(), 1) == 2; }));
    return 0;
}
