// Runs the programs under test as child processes (POSIX): a program run to
// its end with its output captured, and a server program (the simulator)
// that announces itself on its first output line and runs until stopped.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace readertest {

// Environment changes for a child: a value sets the variable, nullopt
// removes it. Every other variable is inherited.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

struct ProgramRun {
    int exitStatus = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs `program` with `arguments` in the current directory, stdin empty,
// and waits for it. Its output passes through files in the temp directory.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const EnvironmentChanges& environment = {});

class ServerProcess {
public:
    // Starts `program` and reads its first output line, waiting at most
    // `timeoutMs` for it. firstLine() is empty when none came.
    ServerProcess(const std::string& program, const std::vector<std::string>& arguments,
                  int timeoutMs);
    // Stops the program with SIGTERM and waits for it.
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    const std::string& firstLine() const { return m_firstLine; }

private:
    pid_t m_pid = -1;
    int m_output = -1;
    std::string m_firstLine;
};

}  // namespace readertest
