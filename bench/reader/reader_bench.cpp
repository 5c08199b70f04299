// Reader library benchmark: a full read (speed set, identifier, search,
// select, read with fingerprint) through the exported functions,
//  - over the pty simulator pacing at 115200 and 9600 bit/s, against the
//    wire-time limit (every byte of every frame on the line x 10 / speed);
//    goal: median within 1.05 x limit + 5 ms;
//  - over the pty simulator without pacing, and from the in-process virtual
//    reader (USB port 1001);
//  - on a silent serial port (a reader that never answers, or none on the
//    port): the read's speed search as the program makes it at each selected
//    speed (the set-speed try, then the speed query's five probes), until it
//    reports; goal: within 1.2 s.
// Prints figures; asserts nothing. README.md here has the figures.
// Run: build/bin/reader_bench [--runs N]   (N paced runs per speed, default 5)
//      reader_bench --external SPEED [--runs N]: the paced row for a device
//      that another program serves on serial port 3 at SPEED (the Windows
//      build under Wine: bench/reader/wine-bench.sh), with each call's median.
//      reader_bench --external-silent [--runs N]: the silent-port table for
//      serial port 3, whose device another program keeps silent.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/device/builtincard.h"
#include "platform/device/devicemodel.h"
#include "platform/protocol/frame.h"
#include "platform/protocol/speeds.h"
#ifndef _WIN32
#include "platform/sim/ptysimulator.h"
#endif
#include "abi/sdtapi.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr int kSerialPort = 3;

// The full read as the program makes it; false when any call fails.
bool fullRead(int port, int speed) {
    std::array<char, 64> samId{};
    std::array<unsigned char, 8> info{};
    std::array<unsigned char, 257> text{};
    std::array<unsigned char, 1025> photo{}, fingerprint{};
    int textLength = 0, photoLength = 0, fingerprintLength = 0;
    if (speed != 0 && SDT_SetCOMBaud(port, speed, speed) != 144) return false;
    return SDT_GetSAMIDToStr(port, samId.data(), 1) == 144 &&
           SDT_StartFindIDCard(port, info.data(), 1) == 159 &&
           SDT_SelectIDCard(port, info.data(), 1) == 144 &&
           SDT_ReadBaseFPMsg(port, text.data(), &textLength, photo.data(), &photoLength,
                             fingerprint.data(), &fingerprintLength, 1) == 144;
}

// Bytes on the line in both directions for the full read, counted by
// playing the same commands to a device model.
std::size_t lineBytes(int speed) {
    using namespace protocol;
    device::DeviceModel model(device::builtinCard(), speed);
    const Command commands[] = {{command::kSetSpeedCode, *speedParameter(speed)},
                                command::kModuleIdentifier,
                                command::kFindCard,
                                command::kSelectCard,
                                command::kReadBaseWithFingerprint};
    std::size_t total = 0;
    for (Command c : commands) {
        const auto request = encodeHostFrame(c);
        total += request.size();
        for (const auto& answer : model.receive(request, speed)) total += answer.bytes.size();
    }
    return total;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Median time of `runs` full reads; a negative value when a read failed.
double timeReads(int port, int speed, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        if (!fullRead(port, speed)) return -1;
        times.push_back(Ms(Clock::now() - start).count());
    }
    return median(times);
}

// Prints one row of the paced table for port `kSerialPort` at `speed`.
void printPacedRow(int speed, int runs) {
    const std::size_t bytes = lineBytes(speed);
    const double limit = Ms(protocol::wireTime(bytes, speed)).count();
    const double measured = timeReads(kSerialPort, speed, runs);
    if (measured < 0) {
        std::printf("%8d  read failed\n", speed);
        return;
    }
    const double goal = 1.05 * limit + 5;
    std::printf("%8d %11zu %11.1f %11.1f %7.3f %.1f ms: %s\n", speed, bytes, limit, measured,
                measured / limit, goal, measured <= goal ? "met" : "NOT met");
}

void printHeader(int runs) {
    std::printf("full read over the paced pty simulator, median of %d runs\n", runs);
    std::printf("%8s %11s %11s %11s %7s %s\n", "speed", "bytes", "limit ms", "median ms", "ratio",
                "goal (1.05 x limit + 5 ms)");
}

// Median time of each call of the full read, `runs` reads.
void printCallTimes(int port, int speed, int runs) {
    std::array<std::vector<double>, 5> times;
    for (int i = 0; i < runs; ++i) {
        std::array<char, 64> samId{};
        std::array<unsigned char, 8> info{};
        std::array<unsigned char, 257> text{};
        std::array<unsigned char, 1025> photo{}, fingerprint{};
        int textLength = 0, photoLength = 0, fingerprintLength = 0;
        const auto timed = [&](int index, auto call) {
            const auto start = Clock::now();
            call();
            times[index].push_back(Ms(Clock::now() - start).count());
        };
        timed(0, [&] { SDT_SetCOMBaud(port, speed, speed); });
        timed(1, [&] { SDT_GetSAMIDToStr(port, samId.data(), 1); });
        timed(2, [&] { SDT_StartFindIDCard(port, info.data(), 1); });
        timed(3, [&] { SDT_SelectIDCard(port, info.data(), 1); });
        timed(4, [&] {
            SDT_ReadBaseFPMsg(port, text.data(), &textLength, photo.data(), &photoLength,
                              fingerprint.data(), &fingerprintLength, 1);
        });
    }
    const char* names[] = {"SDT_SetCOMBaud", "SDT_GetSAMIDToStr", "SDT_StartFindIDCard",
                           "SDT_SelectIDCard", "SDT_ReadBaseFPMsg"};
    for (std::size_t i = 0; i < times.size(); ++i)
        std::printf("  %-20s %9.1f ms\n", names[i], median(times[i]));
}

// The read's speed search on `port` at the selected `speed`, as the program
// makes it (reader/readsteps.cpp): the set-speed try, then the speed query.
// Milliseconds until it reports; negative when the port answered or failed
// otherwise than a silent port does (2, then 5).
double silentSearch(int port, int speed) {
    const auto start = Clock::now();
    const int tried = SDT_SetCOMBaud(port, speed, speed);
    int baud = 0;
    const int queried = SDT_GetCOMBaud(port, &baud);
    const double ms = Ms(Clock::now() - start).count();
    return tried == 2 && queried == 5 ? ms : -1;
}

void printSilentTable(int port, int runs) {
    const char* probe = std::getenv("SDTAPI_PROBE_TIMEOUT_MS");
    std::printf(
        "silent serial port: speed try and speed query until reported, median of %d runs "
        "(SDTAPI_PROBE_TIMEOUT_MS %s)\n",
        runs, probe && *probe ? probe : "default");
    std::printf("%8s %11s %s\n", "speed", "median ms", "goal (1200 ms)");
    for (int speed : protocol::kSpeeds) {
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            const double ms = silentSearch(port, speed);
            if (ms < 0) break;
            times.push_back(ms);
        }
        if (times.size() != static_cast<std::size_t>(runs)) {
            std::printf("%8d  the port is not silent\n", speed);
            continue;
        }
        const double measured = median(times);
        std::printf("%8d %11.1f %s\n", speed, measured, measured <= 1200 ? "met" : "NOT met");
    }
}

#ifndef _WIN32
std::unique_ptr<sim::PtySimulator> startSimulator(int speed, bool pace) {
    std::string error;
    auto sim =
        sim::PtySimulator::start(device::DeviceModel(device::builtinCard(), speed), pace, &error);
    if (!sim) {
        std::fprintf(stderr, "reader_bench: simulator: %s\n", error.c_str());
        std::exit(1);
    }
    ::setenv(("SDTAPI_PORT_" + std::to_string(kSerialPort)).c_str(), sim->path().c_str(), 1);
    return sim;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    int externalSpeed = 0;
    bool externalSilent = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--external") == 0 && i + 1 < argc) {
            externalSpeed = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--external-silent") == 0) {
            externalSilent = true;
        } else {
            std::fprintf(stderr,
                         "usage: reader_bench [--runs N] [--external SPEED | --external-silent]\n");
            return 2;
        }
    }
    if (externalSilent) {
        printSilentTable(kSerialPort, runs);
        return 0;
    }
    if (externalSpeed != 0) {
        if (!protocol::isLineSpeed(externalSpeed)) {
            std::fprintf(stderr, "reader_bench: %d is not a line speed\n", externalSpeed);
            return 2;
        }
        printHeader(runs);
        printPacedRow(externalSpeed, runs);
        std::printf("each call, median of %d:\n", runs);
        printCallTimes(kSerialPort, externalSpeed, runs);
        return 0;
    }
#ifdef _WIN32
    std::fprintf(stderr,
                 "reader_bench: on Windows only --external (the simulator is a Linux program)\n");
    return 2;
#else
    ::setenv("SDTAPI_TIMEOUT_MS", "1000", 1);

    printHeader(runs);
    for (int speed : {115200, 9600}) {
        auto sim = startSimulator(speed, /*pace=*/true);
        printPacedRow(speed, runs);
    }

    const int fastRuns = 200;
    {
        auto sim = startSimulator(115200, /*pace=*/false);
        const double measured = timeReads(kSerialPort, 115200, fastRuns);
        std::printf("full read over the unpaced pty simulator, median of %d: %.3f ms\n", fastRuns,
                    measured);
    }
    ::setenv("SDTAPI_PORT_1001", "virtual", 1);
    const double measured = timeReads(1001, 0, fastRuns * 5);
    std::printf(
        "full read from the in-process virtual reader (port 1001, no speed call), median of %d: "
        "%.1f us\n",
        fastRuns * 5, measured * 1000);
    {
        auto sim = startSimulator(115200, /*pace=*/true);
        sim->setFault(device::Fault::Silence, true);
        printSilentTable(kSerialPort, runs);
    }
    return 0;
#endif
}
