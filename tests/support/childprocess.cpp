#include "childprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <thread>

#include "tempdir.h"

extern char** environ;

namespace testsupport {
namespace {

std::vector<std::string> childEnvironment(const Environment& changes) {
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

// The child's pid; throws when it cannot be started.
pid_t spawn(const std::string& program, std::vector<std::string> arguments,
            const Environment& environment, const posix_spawn_file_actions_t* actions) {
    arguments.insert(arguments.begin(), program);
    auto argv = pointers(arguments);
    auto envStrings = childEnvironment(environment);
    auto envp = pointers(envStrings);
    pid_t pid = -1;
    const int error =
        posix_spawn(&pid, program.c_str(), actions, nullptr, argv.data(), envp.data());
    if (error != 0)
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string tempFileName(const std::string& purpose) {
    return (std::filesystem::temp_directory_path() /
            ("idcard-" + purpose + "-" + std::to_string(getpid()) + "-" +
             std::to_string(std::random_device{}())))
        .string();
}

class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&m_actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&m_actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

// Waits for `pid` at most `deadline` from now, then kills it: its exit
// status, -1 when it did not exit normally in time.
int waitWithin(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (ended < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitFor(pid);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Runs `program` with its output in files; `wait` waits for it by its pid.
template <class Wait>
ProgramRun runWith(const std::string& program, const std::vector<std::string>& arguments,
                   const Environment& environment, Wait&& wait) {
    const std::string base = tempFileName("run"), outFile = base + ".out", errFile = base + ".err";
    ProgramRun run;
    {
        FileActions actions;
        posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(actions.get(), 1, outFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(actions.get(), 2, errFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        run.exitStatus = wait(spawn(program, arguments, environment, actions.get()));
    }
    run.out = readText(outFile);
    run.err = readText(errFile);
    std::filesystem::remove(outFile);
    std::filesystem::remove(errFile);
    return run;
}

}  // namespace

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const Environment& environment) {
    return runWith(program, arguments, environment, waitFor);
}

ProgramRun runProgramWithin(int deadlineMs, const std::string& program,
                            const std::vector<std::string>& arguments,
                            const Environment& environment) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    return runWith(program, arguments, environment,
                   [deadline](pid_t pid) { return waitWithin(pid, deadline); });
}

ChildProgram::ChildProgram(const std::string& program, const std::vector<std::string>& arguments,
                           const Environment& environment, const std::string& workingDirectory)
    : m_errFile(tempFileName("stderr")) {
    int outPipe[2], inPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) return;
    if (pipe2(inPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return;
    }
    FileActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), inPipe[0], STDIN_FILENO);
    if (!workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(actions.get(), workingDirectory.c_str());
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, m_errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    try {
        m_pid = spawn(program, arguments, environment, actions.get());
    } catch (const std::runtime_error&) {
        m_pid = -1;
    }
    close(outPipe[1]);
    close(inPipe[0]);
    m_out = outPipe[0];
    m_in = inPipe[1];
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
        if (m_out < 0 || poll(&ready, 1, timeoutMs) <= 0) return "";
        char chunk[4096];
        const ssize_t count = read(m_out, chunk, sizeof chunk);
        if (count <= 0) return "";
        m_pending.append(chunk, static_cast<std::size_t>(count));
    }
}

std::string ChildProgram::command(const std::string& line) {
    const std::string sent = line + "\n";
    if (m_in < 0 || write(m_in, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size()))
        return "(write failed)";
    return readLine(kCommandAnswerMs);
}

std::string ChildProgram::errorOutput() const {
    return readText(m_errFile);
}

int ChildProgram::wait() {
    if (m_pid <= 0) return -1;
    const int status = waitFor(m_pid);
    m_pid = -1;
    return status;
}

int ChildProgram::stop() {
    if (m_pid <= 0) return -1;
    kill(m_pid, SIGTERM);
    return wait();
}

std::optional<int> ChildProgram::stopWithin(int timeoutMs) {
    if (m_pid <= 0) return -1;
    kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(m_pid, &status, WNOHANG);
        if (ended == m_pid || (ended < 0 && errno != EINTR)) {
            m_pid = -1;
            if (ended < 0) return -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(m_pid, SIGKILL);
    waitFor(m_pid);
    m_pid = -1;
    return std::nullopt;
}

bool ChildProgram::running() {
    if (m_pid <= 0) return false;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == 0) return true;
    m_pid = -1;
    return false;
}

}  // namespace testsupport
