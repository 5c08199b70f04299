// The idcard-sim program: started as a child, it names its pty on the first
// line, serves the library there with the faults and card it was given, and
// exits cleanly on SIGTERM; bad command lines are refused.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "abi/results.h"
#include "abi/sdtapi.h"
#include "base/speeds.h"
#include "childprocess.h"
#include "platform/device/builtincard.h"
#include "platform/device/cardimage.h"
#include "readerlink.h"
#include "tempdir.h"

namespace {

using namespace sdtapitest;

using testsupport::ChildProgram;

// idcard-sim started with some arguments, and the library's port 4 on its
// pty at the simulator's speed. The library keeps each port's speed for the
// process, whatever device was behind it before: the start agrees on it.
class SimProgramTest : public testing::Test {
protected:
    void start(const std::vector<std::string>& arguments, int speed = base::kPowerUpSpeed) {
        m_sim.emplace(IDCARD_SIM_PATH, arguments);
        ASSERT_GT(m_sim->pid(), 0);
        const std::string path = m_sim->readLine();
        ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;
        m_env.emplace(ScopedEnv::Variables{{"SDTAPI_PORT_4", path},
                                           {"SDTAPI_TIMEOUT_MS", std::to_string(kLongTimeoutMs)}});
        ASSERT_EQ(SDT_SetCOMBaud(4, speed, speed), SDT_SUCCESS);
    }
    ChildProgram& sim() { return *m_sim; }

private:
    std::optional<ChildProgram> m_sim;
    std::optional<ScopedEnv> m_env;
};

TEST_F(SimProgramTest, ServesItsPtyWithTheGivenFaultsUntilTerminated) {
    ASSERT_NO_FATAL_FAILURE(start({"--no-card", "--speed", "9600"}, 9600));
    std::array<unsigned char, 8> info{};
    EXPECT_EQ(SDT_StartFindIDCard(4, info.data(), SDT_OPEN_AND_CLOSE), SDT_NO_CARD);
    EXPECT_EQ(sim().stop(), 0);
}

// The name field's first UTF-16 unit of the card on port 4, or 0 when the read fails.
int readNameUnit() {
    std::array<unsigned char, 8> info{};
    std::array<unsigned char, 257> text{};
    std::array<unsigned char, 1025> photo{};
    int textLength = 0, photoLength = 0;
    if (SDT_StartFindIDCard(4, info.data(), SDT_OPEN_AND_CLOSE) != SDT_CARD_FOUND ||
        SDT_SelectIDCard(4, info.data(), SDT_OPEN_AND_CLOSE) != SDT_SUCCESS ||
        SDT_ReadBaseMsg(4, text.data(), &textLength, photo.data(), &photoLength,
                        SDT_OPEN_AND_CLOSE) != SDT_SUCCESS)
        return 0;
    return text[0] | (text[1] << 8);
}

TEST_F(SimProgramTest, TakesTheCardAwayAndPutsItOrAnotherBackOnCommand) {
    const testsupport::TempDir dir;
    device::CardImage other = device::builtinCard();
    other.text[0] = 'Z';
    other.text[1] = 0;
    ASSERT_TRUE(device::saveCardImage(dir / "other.idcard", other));
    dir.write("broken.idcard", "not a card");

    ASSERT_NO_FATAL_FAILURE(start({}));
    const int builtinName = device::builtinCard().text[0] | (device::builtinCard().text[1] << 8);
    EXPECT_EQ(readNameUnit(), builtinName);

    EXPECT_EQ(sim().command("remove"), "ok");
    std::array<unsigned char, 8> info{};
    EXPECT_EQ(SDT_StartFindIDCard(4, info.data(), SDT_OPEN_AND_CLOSE), SDT_NO_CARD);
    EXPECT_EQ(sim().command("place"), "ok");
    EXPECT_EQ(readNameUnit(), builtinName);
    EXPECT_EQ(sim().command("  place   " + (dir / "other.idcard").string() + "  "), "ok");
    EXPECT_EQ(readNameUnit(), 'Z');

    // Bad commands are answered and change nothing.
    for (const std::string& bad :
         {"place " + (dir / "broken.idcard").string(), std::string("place /nonexistent.idcard"),
          std::string("eject"), std::string("remove now"), std::string("fault nosuch on"),
          std::string("fault no-card maybe"), std::string("heard cards"),
          std::string("wait searches"), std::string("wait searches 3x"),
          std::string("wait searches -1")}) {
        EXPECT_EQ(sim().command(bad).rfind("error: ", 0), 0u) << bad;
    }
    EXPECT_EQ(readNameUnit(), 'Z');

    EXPECT_EQ(sim().stop(), 0);
}

// A driver can switch faults and wait for the host's exchanges: `wait`
// answers once the count it names is reached, however it got there.
TEST_F(SimProgramTest, SwitchesFaultsAndCountsWhatTheHostAsked) {
    ASSERT_NO_FATAL_FAILURE(start({}));
    const auto count = [&](const std::string& what) {
        const std::string answer = sim().command("heard " + what);
        EXPECT_EQ(answer.rfind("ok ", 0), 0u) << answer;
        return answer.size() > 3 ? std::stoull(answer.substr(3)) : 0ull;
    };
    const auto frames = count("frames");
    EXPECT_GT(frames, 0u);  // the speed was set
    EXPECT_EQ(count("searches"), 0u);

    // Three reads to come, started after the wait was asked for.
    const auto searches = count("searches");
    const auto reads = count("reads");
    std::thread host([] {
        for (int i = 0; i < 3; ++i) readNameUnit();
    });
    EXPECT_EQ(sim().command("wait searches " + std::to_string(searches + 3)), "ok");
    host.join();
    EXPECT_EQ(sim().command("wait reads " + std::to_string(reads + 3)), "ok");
    EXPECT_EQ(count("selections"), 3u);
    EXPECT_EQ(count("frames"), frames + 9);

    const int builtinName = device::builtinCard().text[0] | (device::builtinCard().text[1] << 8);
    EXPECT_EQ(sim().command("fault read-failure on"), "ok");
    EXPECT_EQ(readNameUnit(), 0);
    EXPECT_EQ(count("reads"), reads + 4);  // heard, answered with a failure
    EXPECT_EQ(sim().command("fault read-failure off"), "ok");
    EXPECT_EQ(readNameUnit(), builtinName);

    EXPECT_EQ(sim().stop(), 0);
}

TEST_F(SimProgramTest, RefusesBadCommandLines) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--speed", "4800"},
                                                 {"--speed"},
                                                 {"--card", "/nonexistent.idcard"},
                                                 {"--no-such-fault"}}) {
        ChildProgram sim(IDCARD_SIM_PATH, args);
        ASSERT_GT(sim.pid(), 0);
        EXPECT_EQ(sim.readLine(), "");
        EXPECT_EQ(sim.wait(), 64) << args[0];
    }
    ChildProgram help(IDCARD_SIM_PATH, {"--help"});
    EXPECT_EQ(help.readLine().rfind("Usage: idcard-sim", 0), 0u);
    EXPECT_EQ(help.wait(), 0);
}

}  // namespace
