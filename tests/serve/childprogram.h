// A program under test run as a child (POSIX): environment changes, its
// first output line (the service's address, the simulator's pty), one-line
// commands on its standard input, and its standard error kept in a file.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace servetest {

// A value sets the variable, nullopt removes it; the rest is inherited.
using Environment = std::map<std::string, std::optional<std::string>>;

class ChildProgram {
public:
    // Runs in `workingDirectory` when given.
    ChildProgram(const std::string& program, const std::vector<std::string>& arguments,
                 const Environment& environment = {}, const std::string& workingDirectory = "");
    // SIGTERM, then waits.
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // The next output line, "" when none comes within `timeoutMs`.
    std::string readLine(int timeoutMs = 10'000);
    // Writes `line` and a line feed to the child's standard input; returns
    // the answer line.
    std::string command(const std::string& line);
    // Everything the child wrote to standard error so far.
    std::string errorOutput() const;
    bool running();
    // Waits up to `timeoutMs` for the child to exit by itself: its exit
    // status (-1 for a signal), nullopt while it still runs.
    std::optional<int> exitStatus(int timeoutMs = 10'000);
    // SIGTERM, then waits: the exit status, -1 when it did not exit normally
    // (a signal, or already reaped).
    int stop();
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    std::optional<int> m_exitStatus;  // once reaped by running()
    int m_out = -1;
    int m_in = -1;
    std::string m_errFile;
    std::string m_pending;
};

// The service's port from its first line "http://127.0.0.1:PORT/"; 0 when absent.
int portFromAddressLine(const std::string& line);

}  // namespace servetest
