#include "childprogram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

extern char** environ;

namespace servetest {

ChildProgram::ChildProgram(const std::string& program, const std::vector<std::string>& arguments,
                           const Environment& environment, const std::string& workingDirectory) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : environment) {
        if (value)
            variables[name] = *value;
        else
            variables.erase(name);
    }
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : variables) envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& text : envStrings) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : argStrings) argv.push_back(text.data());
    argv.push_back(nullptr);

    std::random_device random;
    m_errFile =
        "/tmp/servetest-stderr-" + std::to_string(getpid()) + "-" + std::to_string(random());
    int outPipe[2], inPipe[2];
    if (pipe(outPipe) != 0 || pipe(inPipe) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, inPipe[1]);
    if (!workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(inPipe[0]);
    m_out = outPipe[0];
    m_in = inPipe[1];
    fcntl(m_in, F_SETFD, FD_CLOEXEC);
    fcntl(m_out, F_SETFD, FD_CLOEXEC);
}

ChildProgram::~ChildProgram() {
    stop();
    if (m_out >= 0) close(m_out);
    if (m_in >= 0) close(m_in);
    unlink(m_errFile.c_str());
}

std::string ChildProgram::readLine(int timeoutMs) {
    for (;;) {
        if (const auto end = m_pending.find('\n'); end != std::string::npos) {
            std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            return line;
        }
        pollfd ready{m_out, POLLIN, 0};
        if (poll(&ready, 1, timeoutMs) <= 0) return "";
        char chunk[4096];
        const ssize_t count = read(m_out, chunk, sizeof chunk);
        if (count <= 0) return "";
        m_pending.append(chunk, static_cast<std::size_t>(count));
    }
}

std::string ChildProgram::command(const std::string& line) {
    const std::string sent = line + "\n";
    if (write(m_in, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size()))
        return "(write failed)";
    return readLine();
}

std::string ChildProgram::errorOutput() const {
    std::ifstream in(m_errFile, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int ChildProgram::stop() {
    if (m_pid <= 0) return -1;
    kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ChildProgram::running() {
    if (m_pid <= 0) return false;
    int status = 0;
    const pid_t reaped = waitpid(m_pid, &status, WNOHANG);
    if (reaped == 0) return true;
    if (reaped == m_pid) m_exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m_pid = -1;
    return false;
}

std::optional<int> ChildProgram::exitStatus(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (running()) return std::nullopt;
    return m_exitStatus;
}

int portFromAddressLine(const std::string& line) {
    const std::string prefix = "http://127.0.0.1:";
    if (line.rfind(prefix, 0) != 0) return 0;
    return std::atoi(line.c_str() + prefix.size());
}

}  // namespace servetest
