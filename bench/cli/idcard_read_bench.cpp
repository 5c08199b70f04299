// idcard-read benchmark: what one call of the program costs an integrator
// who starts it once per read.
//  - `idcard-read --version`: the program's start and end; goal: median at
//    most 10 ms wall;
//  - `idcard-read --port usb --json`: a read of the virtual reader (port
//    1001 set to it), against the same read made in this process (the
//    libraries loaded once, the read command with a console view, the
//    bitmap written and read back); goal: the program's median at most
//    15 ms above the in-process median.
// Every program named is measured in the same run, its calls interleaved
// with the others', so that a before-and-after comparison shares the
// machine's load. Prints medians (wall, and the children's CPU time);
// asserts nothing.
// Run: build/bin/idcard_read_bench [--runs N] [PROGRAM...]
//      (default: the idcard-read of this build; N default 31)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/consoleview.h"
#include "reader/loadedlibraries.h"
#include "reader/readcommand.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr int kVirtualReader = 1001;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double childCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

struct Timing {
    double wallMs = 0;
    double cpuMs = 0;
    int status = -1;
};

// Runs `arguments` with standard output and error sent to /dev/null.
Timing timeProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const double cpuBefore = childCpuMs();
    const auto start = Clock::now();
    pid_t pid = 0;
    Timing timing;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        timing.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    timing.wallMs = Ms(Clock::now() - start).count();
    timing.cpuMs = childCpuMs() - cpuBefore;
    posix_spawn_file_actions_destroy(&actions);
    return timing;
}

// The read idcard-read makes, in this process; false when it fails.
bool readInProcess(const reader::ReaderLibrary& library, const std::filesystem::path& photo) {
    cli::ConsoleView view(kVirtualReader, 115200);
    const reader::CardReadOutcome steps = reader::runRead(library, reader::beginRead(view));
    if (steps.failure) return false;
    const reader::ReadCommandOutcome outcome = reader::finishRead(view, steps, photo);
    return !outcome.message && view.pictureLoaded();
}

struct Row {
    std::string program;
    std::vector<double> versionWall, versionCpu, readWall, readCpu;
    int failures = 0;
};

}  // namespace

int main(int argc, char** argv) {
    int runs = 31;
    std::vector<Row> rows;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            rows.push_back({std::filesystem::absolute(argument).string()});
    }
    if (rows.empty()) rows.push_back({IDCARD_READ_BINARY});

    // Port 1001 is the virtual reader with the built-in card, here and in
    // the programs started, unless the caller set it otherwise.
    setenv("SDTAPI_PORT_1001", "virtual", 0);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("idcard-read-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string photo = (folder / "zp1.bmp").string();

    const reader::LoadedLibraries& libraries = reader::loadedLibraries();
    if (!libraries.functions.problem.empty()) {
        std::fprintf(stderr, "idcard_read_bench: %s\n", libraries.functions.problem.c_str());
        return 1;
    }
    std::vector<double> inProcess;
    int inProcessFailures = 0;
    for (int run = 0; run < runs; ++run) {
        for (Row& row : rows) {
            const Timing version = timeProgram({row.program, "--version"});
            const Timing read = timeProgram(
                {row.program, "--port", "usb", "--json", "--no-pause", "--photo", photo});
            row.failures += (version.status != 0) + (read.status != 0);
            row.versionWall.push_back(version.wallMs);
            row.versionCpu.push_back(version.cpuMs);
            row.readWall.push_back(read.wallMs);
            row.readCpu.push_back(read.cpuMs);
        }
        const auto start = Clock::now();
        inProcessFailures += !readInProcess(libraries.functions, photo);
        inProcess.push_back(Ms(Clock::now() - start).count());
    }
    std::filesystem::remove_all(folder);

    const double readWork = median(inProcess);
    std::printf("idcard-read, medians of %d runs in milliseconds\n\n", runs);
    std::printf("the read in this process (its own work): %.2f%s\n\n", readWork,
                inProcessFailures ? "  (SOME READS FAILED)" : "");
    std::printf("%-10s %-10s %-10s %-10s %-12s  program\n", "--version", "cpu", "read", "cpu",
                "read - work");
    for (const Row& row : rows) {
        const double versionWall = median(row.versionWall), readWall = median(row.readWall);
        std::printf("%-10.2f %-10.2f %-10.2f %-10.2f %-12.2f  %s%s\n", versionWall,
                    median(row.versionCpu), readWall, median(row.readCpu), readWall - readWork,
                    row.program.c_str(), row.failures ? "  (SOME CALLS FAILED)" : "");
    }
    std::printf("\ngoals: --version at most 10 ms; read - work at most 15 ms\n");
    return 0;
}
