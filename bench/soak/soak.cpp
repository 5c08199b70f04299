// Soak run of the read command: many consecutive reads through the program's
// own ReadCommand, linked to our reader library and photo decoder, with the
// console view (which loads "zp1.bmp" back as the window does), in a fresh
// temporary working directory.
//  - phase 1: reads from the in-process virtual reader (USB port 1001);
//  - phase 2: reads over a pty simulator (sim::PtySimulator) as COM3 at
//    115200 bit/s, unpaced unless --paced.
// For each phase prints reads per second, the median, 99th percentile and
// worst time of a read, and the process's resident memory, open file
// descriptors and threads at the start and end of the phase.
// Exit status 1, with the reason on stderr, when a read fails, when a read's
// report or photo file differs from the first read's, or when the process
// grows (see checkGrowth); 2 on bad options or when the setup fails.
// Card data is compared in memory and never printed.
// Run: build/bin/soak [--virtual N] [--sim N] [--paced]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/utf.h"
#include "cli/consoleview.h"
#include "photo/bitmapheader.h"
#include "photo/photobuild.h"
#include "platform/device/builtincard.h"
#include "platform/sim/ptysimulator.h"
#include "reader/readcommand.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr int kUsbPort = 1001;
constexpr int kSerialPort = 3;
constexpr int kSerialSpeed = 115200;

// Resident memory may rise over the first tenth of a phase (allocator
// arenas, the picture loader's first use); after that a read, which frees
// all it allocates, must not add more than this in all.
constexpr long kRssToleranceKb = 2 * 1024;

// A failed check; main reports it after the working directory is removed.
struct SoakFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& reason) {
    throw SoakFailure(reason);
}

// What the process holds at one moment, from /proc/self.
struct ProcessFigures {
    long rssKb = -1;
    long threads = -1;
    long fds = -1;
};

long statusField(const char* name) {
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(name) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(prefix)) return std::atol(line.c_str() + prefix.size());
    return -1;
}

ProcessFigures processFigures() {
    ProcessFigures figures;
    figures.rssKb = statusField("VmRSS");
    figures.threads = statusField("Threads");
    std::error_code error;
    // The directory iterator's own descriptor is counted every time alike.
    fs::directory_iterator fds("/proc/self/fd", error);
    if (!error) figures.fds = std::distance(fds, fs::directory_iterator());
    if (figures.rssKb < 0 || figures.threads < 0 || figures.fds < 0)
        fail("cannot read the process's figures from /proc/self");
    return figures;
}

std::optional<std::vector<char>> fileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(index, v.size() - 1)];
}

// The first successful read's results; every later read must equal them.
struct Reference {
    std::optional<std::u16string> memo;
    std::optional<std::vector<char>> photo;
};

// Runs one read and checks it against `reference` (filling it on the first
// read). Returns the read command's time in milliseconds.
double readOnce(cli::ConsoleView& view, Reference& reference, const std::string& where) {
    const auto start = Clock::now();
    try {
        reader::ReadCommand(view);
    } catch (const std::exception& error) {
        fail(where + ": the read raised an error: " + error.what());
    }
    const double ms = Ms(Clock::now() - start).count();
    // Step messages name the step and its result only, never card data.
    if (view.message()) fail(where + ": " + base::toUtf8(*view.message()));
    if (!view.memo() || !view.pictureLoaded()) fail(where + ": the read ended without a result");
    auto photo = fileBytes(photo::kPhotoFileName);
    if (!photo) fail(where + ": cannot read back " + std::string(photo::kPhotoFileName));
    if (!reference.memo) {
        if (photo->size() != static_cast<std::size_t>(photo::kBitmapFileBytes))
            fail(where + ": " + photo::kPhotoFileName + " is not " +
                 std::to_string(photo::kBitmapFileBytes) + " bytes long");
        reference.memo = view.memo();
        reference.photo = std::move(photo);
        return ms;
    }
    if (*view.memo() != *reference.memo) fail(where + ": the report differs from the first read's");
    if (*photo != *reference.photo)
        fail(where + ": " + photo::kPhotoFileName + " differs from the first read's");
    return ms;
}

// Fails when the descriptors or threads at the end differ from the start, or
// resident memory grew by more than the tolerance after the first tenth.
void checkGrowth(const std::string& phase, const ProcessFigures& start, const ProcessFigures& warm,
                 const ProcessFigures& end) {
    if (end.fds != start.fds)
        fail(phase + ": open file descriptors went from " + std::to_string(start.fds) + " to " +
             std::to_string(end.fds));
    if (end.threads != start.threads)
        fail(phase + ": threads went from " + std::to_string(start.threads) + " to " +
             std::to_string(end.threads));
    if (end.rssKb - warm.rssKb > kRssToleranceKb)
        fail(phase + ": resident memory grew by " + std::to_string(end.rssKb - warm.rssKb) +
             " kB over the last 90% of reads (tolerance " + std::to_string(kRssToleranceKb) +
             " kB)");
}

// Runs `count` reads on `view` and prints the phase's figures.
void runPhase(const std::string& name, cli::ConsoleView& view, int count, Reference& reference) {
    if (count <= 0) return;
    // Written in full before the first figures, so filling it adds no
    // resident memory during the reads.
    std::vector<double> times(static_cast<std::size_t>(count), 0.0);
    const ProcessFigures start = processFigures();
    ProcessFigures warm = start;
    const int warmCount = std::max(1, count / 10);
    const auto phaseStart = Clock::now();
    for (int i = 0; i < count; ++i) {
        times[static_cast<std::size_t>(i)] =
            readOnce(view, reference, name + ", read " + std::to_string(i + 1));
        if (i + 1 == warmCount) warm = processFigures();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - phaseStart).count();
    const ProcessFigures end = processFigures();

    std::printf("%s: %d reads in %.2f s, %.0f reads/s\n", name.c_str(), count, seconds,
                count / seconds);
    std::printf("  read ms: median %.3f  p99 %.3f  max %.3f\n", percentile(times, 0.5),
                percentile(times, 0.99), percentile(times, 1.0));
    std::printf("  VmRSS kB: start %ld  after %d reads %ld  end %ld (growth after warm-up %+ld)\n",
                start.rssKb, warmCount, warm.rssKb, end.rssKb, end.rssKb - warm.rssKb);
    std::printf("  open fds: start %ld  end %ld;  threads: start %ld  end %ld\n", start.fds,
                end.fds, start.threads, end.threads);
    std::fflush(stdout);
    checkGrowth(name, start, warm, end);
}

// A fresh directory made the working directory; removed with what the
// reads left in it when the object goes.
class TemporaryWorkingDirectory {
public:
    TemporaryWorkingDirectory() {
        std::error_code error;
        const fs::path base = fs::temp_directory_path(error);  // $TMPDIR, else /tmp
        if (error) return;
        std::string pattern = (base / "soak-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        m_previous = fs::current_path(error);
        if (!error) fs::current_path(pattern, error);
        if (error) {
            fs::remove(pattern, error);
            return;
        }
        m_path = pattern;
    }
    ~TemporaryWorkingDirectory() {
        if (m_path.empty()) return;
        std::error_code ignored;
        fs::current_path(m_previous, ignored);
        fs::remove_all(m_path, ignored);
    }
    bool ok() const { return !m_path.empty(); }

private:
    fs::path m_path;
    fs::path m_previous;
};

bool parseCount(const char* text, int* count) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || n < 0 || n > 100'000'000) return false;
    *count = static_cast<int>(n);
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: soak [--virtual N] [--sim N] [--paced]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int virtualReads = 10'000;
    int simReads = 500;
    bool paced = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--paced") {
            paced = true;
        } else if ((arg == "--virtual" || arg == "--sim") && i + 1 < argc) {
            if (!parseCount(argv[++i], arg == "--virtual" ? &virtualReads : &simReads))
                return usage();
        } else {
            return usage();
        }
    }

    // The built-in card on USB 1001 and COM3, no faults, the default timeout,
    // whatever the caller's environment says.
    ::setenv("SDTAPI_PORT_1001", "virtual", 1);
    for (const char* name : {"SDTAPI_FAULTS_1001", "SDTAPI_SPEED_1001", "SDTAPI_FAULTS_3"})
        ::unsetenv(name);
    ::setenv("SDTAPI_TIMEOUT_MS", "1000", 1);

    const TemporaryWorkingDirectory directory;
    if (!directory.ok()) {
        std::fprintf(stderr, "soak: cannot make a temporary working directory\n");
        return 2;
    }

    Reference reference;
    try {
        cli::ConsoleView usbView(kUsbPort, kSerialSpeed);
        runPhase("virtual reader (USB 1001)", usbView, virtualReads, reference);
        if (simReads > 0) {
            std::string error;
            auto sim = sim::PtySimulator::start(
                device::DeviceModel(device::builtinCard(), kSerialSpeed), paced, &error);
            if (!sim) {
                std::fprintf(stderr, "soak: simulator: %s\n", error.c_str());
                return 2;
            }
            ::setenv(("SDTAPI_PORT_" + std::to_string(kSerialPort)).c_str(), sim->path().c_str(),
                     1);
            cli::ConsoleView serialView(kSerialPort, kSerialSpeed);
            runPhase(std::string("pty simulator (COM3, 115200, ") + (paced ? "paced)" : "unpaced)"),
                     serialView, simReads, reference);
        }
    } catch (const SoakFailure& failure) {
        std::fflush(stdout);
        std::fprintf(stderr, "soak: FAILED: %s\n", failure.what());
        return 1;
    }
    std::printf("all reads equal the first: report and %s\n", photo::kPhotoFileName);
    return 0;
}
