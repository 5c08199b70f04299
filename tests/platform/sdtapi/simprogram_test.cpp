// The idcard-sim program: started as a child, it names its pty on the first
// line, serves the library there with the faults and card it was given, and
// exits cleanly on SIGTERM; bad command lines are refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/device/builtincard.h"
#include "platform/device/cardimage.h"

#include "abi/results.h"
#include "abi/sdtapi.h"
#include "abi/speeds.h"
#include "readerlink.h"

// POSIX leaves this declaration to the program. It has to stay outside the unnamed namespace,
// where it would name a different variable from the C library's.
extern char** environ;

namespace {

using namespace sdtapitest;

struct Child {
    // Stays -1 when nothing was started. That value must not reach kill(), where it means every
    // process the caller may signal.
    pid_t pid = -1;
    int out = -1;  // the child's stdout
    int in = -1;   // the child's stdin, when asked for
};

// Starts the program with stdout, and on request stdin, connected to pipes. The parent's pipe ends
// pass to the returned Child, and waitExit() closes them.
Child spawnSim(std::vector<std::string> args, bool withInput = false) {
    args.insert(args.begin(), IDCARD_SIM_PATH);
    // Holds pointers into the strings of `args`, which must not change until the spawn is done.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in the order they are added here.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    int inputFds[2] = {-1, -1};
    if (withInput && pipe(inputFds) == 0) {
        posix_spawn_file_actions_adddup2(&actions, inputFds[0], STDIN_FILENO);
        // The child must not keep the write end of its own input, or it could never see the end of
        // that input.
        posix_spawn_file_actions_addclose(&actions, inputFds[1]);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    Child child;
    // posix_spawn() returns an error number and may leave the pid unspecified, so it is reset by
    // hand.
    if (posix_spawn(&child.pid, IDCARD_SIM_PATH, &actions, nullptr, argv.data(), environ) != 0) child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // With this copy open, reading would not end when the child exits, and firstLine() would sit
    // out its full wait for each refused command line.
    close(pipeFds[1]);
    child.out = pipeFds[0];
    if (inputFds[0] >= 0) {
        close(inputFds[0]);
        child.in = inputFds[1];
    }
    return child;
}

// The child's first output line, or "" when none comes within 10 s.
std::string firstLine(const Child& child) {
    std::string line;
    char c;
    pollfd p{child.out, POLLIN, 0};
    // Reads byte by byte so that nothing after the newline is consumed; the next call then starts
    // at the next line. The time limit starts anew with each byte.
    while (poll(&p, 1, 10'000) > 0 && read(child.out, &c, 1) == 1) {
        if (c == '\n') return line;
        line += c;
    }
    return "";
}

// Waits without a time limit, so the child must already have been signalled or be about to exit by
// itself. Call it once per child, as it also closes the pipes.
int waitExit(Child& child) {
    int status = 0;
    waitpid(child.pid, &status, 0);
    close(child.out);
    if (child.in >= 0) close(child.in);
    // A child killed by a signal gives -1. Expecting 0 after SIGTERM therefore proves that the
    // program handles the signal itself.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SimProgramTest, ServesItsPtyWithTheGivenFaultsUntilTerminated) {
    Child sim = spawnSim({"--no-card", "--speed", "9600"});
    ASSERT_GT(sim.pid, 0);
    const std::string path = firstLine(sim);
    ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;
    // Has to be set before the first library call on port 4, which would otherwise go to another
    // device.
    setEnv("SDTAPI_PORT_4", path);
    setTimeoutMs(kLongTimeoutMs);
    // Must match the --speed given to the simulator.
    ASSERT_EQ(SDT_SetCOMBaud(4, 9600, 9600), cabi::kSuccess);
    std::array<unsigned char, 8> info{};
    EXPECT_EQ(SDT_StartFindIDCard(4, info.data(), cabi::kOpenAndClose), cabi::kNoCard);
    kill(sim.pid, SIGTERM);
    EXPECT_EQ(waitExit(sim), 0);
    // The pty is gone now; later tests in this process must not be sent to it.
    unsetEnv("SDTAPI_PORT_4");
    unsetEnv("SDTAPI_TIMEOUT_MS");
}

// Sends `line` to the child and returns its one-line answer.
std::string command(const Child& child, const std::string& line) {
    const std::string sent = line + "\n";
    // A partial write counts as failed, as the child would go on waiting for the newline.
    if (write(child.in, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size())) return "(write failed)";
    return firstLine(child);
}

// The name field's first UTF-16 unit of the card on port 4, or 0 when the read fails.
int readNameUnit() {
    std::array<unsigned char, 8> info{};
    std::array<unsigned char, 257> text{};
    std::array<unsigned char, 1025> photo{};
    int textLength = 0, photoLength = 0;
    // The three steps depend on each other in this order, and the first failure skips the rest.
    if (SDT_StartFindIDCard(4, info.data(), cabi::kOpenAndClose) != cabi::kCardFound ||
        SDT_SelectIDCard(4, info.data(), cabi::kOpenAndClose) != cabi::kSuccess ||
        SDT_ReadBaseMsg(4, text.data(), &textLength, photo.data(), &photoLength,
                        cabi::kOpenAndClose) != cabi::kSuccess)
        return 0;
    // The low byte comes first: 'Z' followed by 0 gives 0x5A.
    return text[0] | (text[1] << 8);
}

TEST(SimProgramTest, TakesTheCardAwayAndPutsItOrAnotherBackOnCommand) {
    // The process ID keeps test programs running at the same time out of each other's folder.
    const std::string dir = testing::TempDir() + "/simcommand-" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    device::CardImage other = device::builtinCard();
    // Changes only the first unit of the name, which is what readNameUnit() uses to tell the cards
    // apart.
    other.text[0] = 'Z';
    other.text[1] = 0;
    ASSERT_TRUE(device::saveCardImage(dir + "/other.idcard", other));
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // simulator opens it.
    std::ofstream(dir + "/broken.idcard") << "not a card";

    Child sim = spawnSim({}, true);
    ASSERT_GT(sim.pid, 0);
    const std::string path = firstLine(sim);
    ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;
    setEnv("SDTAPI_PORT_4", path);
    setTimeoutMs(kLongTimeoutMs);
    // The library keeps each port's speed for the process, whatever device
    // was behind it before: agree on the simulator's power-up speed first.
    ASSERT_EQ(SDT_SetCOMBaud(4, cabi::kPowerUpSpeed, cabi::kPowerUpSpeed), cabi::kSuccess);
    const int builtinName = device::builtinCard().text[0] | (device::builtinCard().text[1] << 8);
    EXPECT_EQ(readNameUnit(), builtinName);

    EXPECT_EQ(command(sim, "remove"), "ok");
    std::array<unsigned char, 8> info{};
    EXPECT_EQ(SDT_StartFindIDCard(4, info.data(), cabi::kOpenAndClose), cabi::kNoCard);
    // Without a path, "place" puts back the card that was removed.
    EXPECT_EQ(command(sim, "place"), "ok");
    EXPECT_EQ(readNameUnit(), builtinName);
    EXPECT_EQ(command(sim, "  place   " + dir + "/other.idcard  "), "ok");
    EXPECT_EQ(readNameUnit(), 'Z');

    // Bad commands are answered and change nothing.
    for (const std::string& bad : {std::string("place ") + dir + "/broken.idcard",
                                   std::string("place /nonexistent.idcard"), std::string("eject"),
                                   std::string("remove now")}) {
        // Waiting for each answer also keeps commands and replies in step.
        EXPECT_EQ(command(sim, bad).rfind("error: ", 0), 0u) << bad;
    }
    // The removed-then-replaced card is still the second one, so "remove now" did not act as
    // "remove".
    EXPECT_EQ(readNameUnit(), 'Z');

    kill(sim.pid, SIGTERM);
    EXPECT_EQ(waitExit(sim), 0);
    unsetEnv("SDTAPI_PORT_4");
    unsetEnv("SDTAPI_TIMEOUT_MS");
    std::filesystem::remove_all(dir);
}

TEST(SimProgramTest, RefusesBadCommandLines) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--speed", "4800"}, {"--speed"}, {"--card", "/nonexistent.idcard"},
          {"--no-such-fault"}}) {
        Child sim = spawnSim(args);
        ASSERT_GT(sim.pid, 0);
        // The program exits without printing, so this returns at the end of the output and not
        // after the time limit.
        EXPECT_EQ(firstLine(sim), "");
        EXPECT_EQ(waitExit(sim), 2) << args[0];
    }
    // Help is no error: it goes to stdout and exits with 0, where refused options print nothing
    // there and exit with 2.
    Child help = spawnSim({"--help"});
    EXPECT_EQ(firstLine(help).rfind("usage: idcard-sim", 0), 0u);
    EXPECT_EQ(waitExit(help), 0);
}

}  // namespace
