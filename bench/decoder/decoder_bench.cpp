// Photo decoder benchmark. Prints, for the sample cards: codestream size,
// PSNR of the decoded photo against the portrait it was made from, and the
// median decode time; then the mutation benchmark: valid photo blocks with
// 1 to 8 random bytes changed, each decoded once, with the worst single
// call, the peak resident memory and the spread of results. Asserts nothing
// about time; exits 1 only if a decode wrote past the picture's bytes.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "abi/dllfile.h"
#include "platform/cardfile/cardbuild.h"
#include "platform/device/cardimage.h"

namespace {

using Clock = std::chrono::steady_clock;
using Record = std::array<char, 1025>;

constexpr std::size_t kPictureBytes = 38556;
constexpr std::size_t kBufferBytes = 38857;
constexpr std::size_t kGuardBytes = 4096;
constexpr unsigned char kFill = 0xA5;
const char* const kSamples[] = {"standard", "layout-j", "layout-i"};

double microseconds(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// This thread's CPU time: unlike wall time, not inflated while the
// machine runs other work.
double threadCpuMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // KiB on Linux
}

// Bytes up to and including the end-of-codestream marker.
std::size_t codestreamBytes(const Record& record) {
    for (std::size_t i = 1024; i >= 2; --i)
        if (std::uint8_t(record[i - 2]) == 0xFF && std::uint8_t(record[i - 1]) == 0xD9) return i;
    return 0;
}

double psnr(const std::vector<unsigned char>& bottomUp, const cardfile::RawImage& original) {
    double squared = 0;
    for (int y = 0; y < 126; ++y)
        for (int i = 0; i < 306; ++i) {
            const double d = double(bottomUp[std::size_t(125 - y) * 306 + i]) -
                             original.samples[std::size_t(y) * 306 + i];
            squared += d * d;
        }
    const double mse = squared / kPictureBytes;
    return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool guardsIntact(const std::vector<unsigned char>& pixels, std::size_t from) {
    return std::all_of(pixels.begin() + static_cast<std::ptrdiff_t>(from), pixels.end(),
                       [](unsigned char b) { return b == kFill; });
}

}  // namespace

int main(int argc, char** argv) {
    int mutations = 5000;
    unsigned seed = 1;
    int repeats = 2000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--mutations"))
            mutations = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seed"))
            seed = static_cast<unsigned>(std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--repeats"))
            repeats = std::atoi(argv[i + 1]);
    }

    std::vector<Record> records;
    std::printf("sample          codestream  PSNR (dB)  decode median (us)  p90 (us)\n");
    for (const char* name : kSamples) {
        std::string error;
        const auto card = device::loadCardImage(
            std::string(IDCARD_SAMPLES_BUILD_DIR) + "/" + name + ".idcard", &error);
        const auto original = cardfile::loadPortrait(
            std::filesystem::path(IDCARD_SAMPLES_SOURCE_DIR) / (std::string(name) + ".png"),
            &error);
        if (!card || !original) {
            std::fprintf(stderr, "decoder_bench: %s\n", error.c_str());
            return 2;
        }
        Record record{};
        std::copy(card->photo.begin(), card->photo.end(), record.begin());
        records.push_back(record);

        std::vector<unsigned char> pixels(kBufferBytes);
        std::vector<double> times;
        times.reserve(std::size_t(repeats));
        int result = 0;
        for (int r = 0; r < repeats; ++r) {
            const auto start = Clock::now();
            result = unpack(record.data(), pixels.data(), 0);
            times.push_back(microseconds(Clock::now() - start));
        }
        std::sort(times.begin(), times.end());
        std::printf("%-15s %5zu bytes  %9.2f  %18.1f  %8.1f%s\n", name, codestreamBytes(record),
                    psnr(pixels, *original), median(times), times[times.size() * 9 / 10],
                    result == 1 ? "" : "  (decode FAILED)");
    }

    const long residentBefore = peakResidentKiB();
    std::mt19937 random(seed);
    std::map<int, int> results;
    double worst = 0;
    double worstCpu = 0;
    Record worstRecord{};
    std::vector<double> times;
    times.reserve(std::size_t(mutations));
    int overruns = 0;
    std::vector<unsigned char> pixels(kBufferBytes + kGuardBytes);
    for (int m = 0; m < mutations; ++m) {
        Record record = records[std::size_t(m) % records.size()];
        const int changes = 1 + int(random() % 8);
        for (int i = 0; i < changes; ++i) record[random() % 1024] = static_cast<char>(random());
        std::fill(pixels.begin(), pixels.end(), kFill);
        const double cpuStart = threadCpuMicroseconds();
        const auto start = Clock::now();
        const int result = unpack(record.data(), pixels.data(), 0);
        const double took = microseconds(Clock::now() - start);
        worstCpu = std::max(worstCpu, threadCpuMicroseconds() - cpuStart);
        times.push_back(took);
        if (took > worst) {
            worst = took;
            worstRecord = record;
        }
        ++results[result];
        if (!guardsIntact(pixels, result == 1 ? kPictureBytes : 0)) ++overruns;
    }
    std::sort(times.begin(), times.end());
    std::printf("\nmutation benchmark: %d blocks (1 to 8 random bytes changed), seed %u\n",
                mutations, seed);
    std::printf("  median call %.1f us, p99 %.1f us, worst call %.2f ms\n", median(times),
                times[times.size() * 99 / 100], worst / 1000);
    // The machine may have paused the process; time the worst block again.
    double retimed = INFINITY;
    for (int r = 0; r < 5; ++r) {
        const auto start = Clock::now();
        unpack(worstRecord.data(), pixels.data(), 0);
        retimed = std::min(retimed, microseconds(Clock::now() - start));
    }
    std::printf(
        "  the worst block timed again: best of 5 %.2f ms; worst CPU time of a call %.2f ms\n",
        retimed / 1000, worstCpu / 1000);
    std::printf("  peak resident memory %.1f MB (%.1f MB before the mutations)\n",
                peakResidentKiB() / 1024.0, residentBefore / 1024.0);
    std::printf("  results:");
    for (const auto& [code, count] : results) std::printf(" %d x%d", code, count);
    std::printf("\n  writes outside the allowed bytes: %d\n", overruns);
    return overruns == 0 ? 0 : 1;
}
