#include "childprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

extern char** environ;

namespace readertest {
namespace {

std::vector<std::string> childEnvironment(const EnvironmentChanges& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (!changes.contains(text.substr(0, text.find('=')))) entries.push_back(text);
    }
    for (const auto& [name, value] : changes)
        if (value) entries.push_back(name + "=" + *value);
    return entries;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

pid_t spawn(const std::string& program, std::vector<std::string> arguments,
            const EnvironmentChanges& environment, posix_spawn_file_actions_t* actions) {
    arguments.insert(arguments.begin(), program);
    auto argv = pointers(arguments);
    auto envStrings = childEnvironment(environment);
    auto envp = pointers(envStrings);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, program.c_str(), actions, nullptr, argv.data(), envp.data());
    if (error != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const EnvironmentChanges& environment) {
    const auto base = std::filesystem::temp_directory_path() /
                      ("idcard-run-" + std::to_string(std::random_device{}()));
    const std::string outFile = base.string() + ".out", errFile = base.string() + ".err";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ProgramRun run;
    try {
        const pid_t pid = spawn(program, arguments, environment, &actions);
        run.exitStatus = waitFor(pid);
    } catch (...) {
        posix_spawn_file_actions_destroy(&actions);
        throw;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = slurp(outFile);
    run.err = slurp(errFile);
    std::filesystem::remove(outFile);
    std::filesystem::remove(errFile);
    return run;
}

ServerProcess::ServerProcess(const std::string& program, const std::vector<std::string>& arguments,
                             int timeoutMs) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) throw std::runtime_error("cannot make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    try {
        m_pid = spawn(program, arguments, {}, &actions);
    } catch (...) {
        posix_spawn_file_actions_destroy(&actions);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        throw;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    m_output = pipeEnds[0];

    std::string line;
    pollfd ready{m_output, POLLIN, 0};
    char c = 0;
    while (poll(&ready, 1, timeoutMs) > 0 && read(m_output, &c, 1) == 1) {
        if (c == '\n') {
            m_firstLine = line;
            break;
        }
        line += c;
    }
}

ServerProcess::~ServerProcess() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitFor(m_pid);
    }
    if (m_output >= 0) close(m_output);
}

}  // namespace readertest
