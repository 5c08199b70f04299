// When a command-line program waits for a key before it exits: only when a
// person would otherwise lose what it printed.
#include "base/consoletext.h"

#include <gtest/gtest.h>

namespace {

TEST(ConsolePause, onlyAloneOnAVisibleConsoleWithNothingRedirected) {
    const base::ConsoleFacts explorer{true, true, true};
    EXPECT_TRUE(base::shouldWaitForKey(explorer, false));
    EXPECT_FALSE(base::shouldWaitForKey(explorer, true));  // --no-pause
    // Started by a program with its output redirected, by Task Scheduler
    // with a hidden console, or from a shell that keeps its console.
    EXPECT_FALSE(base::shouldWaitForKey({true, true, false}, false));
    EXPECT_FALSE(base::shouldWaitForKey({true, false, true}, false));
    EXPECT_FALSE(base::shouldWaitForKey({false, true, true}, false));
}

// This test runs with its output going to the test runner, not a console:
// whatever console it has, it must not wait.
TEST(ConsolePause, aProcessWhoseOutputIsCapturedNeverWaits) {
    const base::ConsoleFacts facts = base::consoleFacts();
    EXPECT_FALSE(facts.streamsOnConsole);
    EXPECT_FALSE(base::shouldWaitForKey(facts, false));
}

}  // namespace
