// Programs under test run as child processes (POSIX): one run to its end with
// its output captured, or one kept running (a service, the simulator) that
// announces itself on its first output line, takes one-line commands on its
// standard input and runs until stopped.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Environment changes for a child: a value sets the variable, nullopt
// removes it. Every other variable is inherited.
using Environment = std::map<std::string, std::optional<std::string>>;

struct ProgramRun {
    int exitStatus = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs `program` with `arguments` in the current directory, stdin empty,
// and waits for it. Its output passes through files in the temp directory.
// Throws std::runtime_error when the program cannot be started.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const Environment& environment = {});

// As runProgram, for a program that might never end: one still running
// `deadlineMs` after it started is killed (SIGKILL), and its exitStatus is
// then -1. The deadline bounds a test that would otherwise hang; it says
// nothing of how fast the program is.
ProgramRun runProgramWithin(int deadlineMs, const std::string& program,
                            const std::vector<std::string>& arguments,
                            const Environment& environment = {});

class ChildProgram {
public:
    // Starts `program`, in `workingDirectory` when one is given. Its standard
    // error goes to a file (errorOutput()). A program that cannot be started
    // is not running().
    ChildProgram(const std::string& program, const std::vector<std::string>& arguments,
                 const Environment& environment = {}, const std::string& workingDirectory = "");
    // SIGTERM, then waits.
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // The next output line, "" when none comes within `timeoutMs`.
    std::string readLine(int timeoutMs = 10'000);
    // Writes `line` and a line feed to the child's standard input; returns
    // the answer line, "" when none comes within kCommandAnswerMs (longer
    // than the simulator's longest wait).
    static constexpr int kCommandAnswerMs = 60'000;
    std::string command(const std::string& line);
    // Everything the child wrote to standard error so far.
    std::string errorOutput() const;
    bool running();
    // Waits for the child to end by itself: its exit status, -1 when it did
    // not exit normally (a signal, or already reaped).
    int wait();
    // SIGTERM, then wait().
    int stop();
    // SIGTERM, then waits at most `timeoutMs` for the child to end: its exit
    // status as wait() gives it, or nullopt when it still runs (it is then
    // killed with SIGKILL and reaped, so that nothing waits for it later).
    std::optional<int> stopWithin(int timeoutMs);
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_in = -1;
    std::string m_errFile;
    std::string m_pending;
};

}  // namespace testsupport
